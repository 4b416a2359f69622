// The match finder's tables, the short-match heads shared by all kinds, the hash chains and the
// hash buckets. The chains link every position to the previous one with the same 4-byte hash;
// a search walks them from the newest, so the first match found of each length is the nearest.
// A bucket keeps its last few positions together with their first 4 bytes in one cache line,
// so a search touches the window only for real candidates, and those loads do not wait on
// each other as a chain's do.
#include "pack/lz_match_finder.h"

#include <string.h>

#include "pack/lz_cost.h"
#include "platform/containers.h"
#include "unpack/lz_decoder.h"

namespace {

const uint32_t HEAD3_BITS = 16;
const uint32_t HEAD2_SIZE = 1 << 16;

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

inline uint32_t Hash4(const uint8_t* p, uint32_t bits) {
    uint32_t v = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    return (v * 2654435761u) >> (32 - bits);
}

inline uint32_t Hash3(const uint8_t* p) {
    uint32_t v = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
    return (v * 506832829u) >> (32 - HEAD3_BITS);
}

inline uint32_t Hash2(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }

// Whether some symbol codes this match: a new match from its minimum length on, or a short
// match of length 2.
inline bool Codable(uint32_t length, uint32_t distance) {
    return length >= MinMatchLength(distance) ||
           (length == 2 && distance <= MAX_SHORT_DISTANCE);
}

uint32_t* AllocateTable(size_t count) {
    uint32_t* t = static_cast<uint32_t*>(HeapAllocate(count * sizeof(uint32_t)));
    if (t != nullptr)
        memset(t, 0, count * sizeof(uint32_t));
    return t;
}

void SlideTable(uint32_t* table, size_t count) {
    for (size_t i = 0; i < count; i++) {
        uint32_t v = table[i];
        table[i] = v > WINDOW_SIZE ? v - WINDOW_SIZE : 0;
    }
}

}  // namespace

LzMatchFinder::~LzMatchFinder() {
    HeapRelease(head4);
    HeapRelease(head3);
    HeapRelease(head2);
    HeapRelease(links);
    HeapRelease(buckets);
}

bool LzMatchFinder::Init(const MatchFinderParams& p) {
    HeapRelease(head4);
    HeapRelease(head3);
    HeapRelease(head2);
    HeapRelease(links);
    HeapRelease(buckets);
    links = nullptr;
    buckets = nullptr;
    linkCount = bucketCount = 0;
    params = p;
    bool ok;
    if (p.kind == FINDER_HASH_BUCKETS) {
        bucketCount = (size_t)p.depth << p.hashBits;
        buckets = static_cast<uint64_t*>(HeapAllocate(bucketCount * sizeof(uint64_t)));
        if (buckets != nullptr)
            memset(buckets, 0, bucketCount * sizeof(uint64_t));
        ok = buckets != nullptr;
    } else {
        linkCount = (size_t)WINDOW_SIZE * (p.kind == FINDER_BINARY_TREE ? 2 : 1);
        links = AllocateTable(linkCount);
        ok = links != nullptr;
    }
    // Buckets need no 4-byte heads of their own.
    head4 = AllocateTable(p.kind == FINDER_HASH_BUCKETS ? 1 : (size_t)1 << p.hashBits);
    head3 = AllocateTable((size_t)1 << HEAD3_BITS);
    head2 = AllocateTable(HEAD2_SIZE);
    historyStart = 0;
    return ok && head4 != nullptr && head3 != nullptr && head2 != nullptr;
}

void LzMatchFinder::Slide() {
    SlideTable(head4, params.kind == FINDER_HASH_BUCKETS ? 1 : (size_t)1 << params.hashBits);
    SlideTable(head3, (size_t)1 << HEAD3_BITS);
    SlideTable(head2, HEAD2_SIZE);
    if (params.kind == FINDER_HASH_BUCKETS) {
        for (size_t i = 0; i < bucketCount; i++) {
            uint32_t v = (uint32_t)buckets[i];
            v = v > WINDOW_SIZE ? v - WINDOW_SIZE : 0;
            buckets[i] = (buckets[i] & ~(uint64_t)0xFFFFFFFF) | v;
        }
    } else {
        SlideTable(links, linkCount);
    }
    historyStart = historyStart > WINDOW_SIZE ? historyStart - WINDOW_SIZE : 0;
}

uint32_t LzMatchFinder::CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t n = 0;
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    while (n + 8 <= limit) {
        uint64_t x, y;
        memcpy(&x, a + n, 8);
        memcpy(&y, b + n, 8);
        if (x != y)
            return n + (uint32_t)__builtin_ctzll(x ^ y) / 8;
        n += 8;
    }
#endif
    while (n < limit && a[n] == b[n])
        n++;
    return n;
}

// Looks up the heads of the 2- and 3-byte hashes (before pos is recorded in them).
int LzMatchFinder::FindNear(uint32_t pos, uint32_t limit, LzMatch* matches,
                            uint32_t* bestLength) {
    const uint8_t* p = buffer + pos;
    int n = 0;
    uint32_t heads[2] = {params.nearHeads >= 2 ? head2[Hash2(p)] : 0, head3[Hash3(p)]};
    for (int i = 0; i < 2; i++) {
        if (heads[i] == 0)
            continue;
        uint32_t cand = heads[i] - 1;
        if (cand < historyStart || cand >= pos || pos - cand > MAX_DISTANCE)
            continue;
        uint32_t distance = pos - cand;
        uint32_t len = CommonLength(p, buffer + cand, limit);
        if (len > *bestLength && Codable(len, distance)) {
            matches[n].length = len;
            matches[n].distance = distance;
            n++;
            *bestLength = len;
        }
    }
    return n;
}

void LzMatchFinder::Prefetch(uint32_t pos, uint32_t avail) const {
#if defined(__GNUC__)
    if (avail < 4)
        return;
    uint32_t h = Hash4(buffer + pos, params.hashBits);
    if (params.kind == FINDER_HASH_BUCKETS)
        __builtin_prefetch(buckets + (size_t)params.depth * h, 1);
    else
        __builtin_prefetch(&head4[h], 1);
#else
    (void)pos;
    (void)avail;
#endif
}

void LzMatchFinder::RecordNear(uint32_t pos) {
    const uint8_t* p = buffer + pos;
    if (params.nearHeads >= 2)
        head2[Hash2(p)] = pos + 1;
    if (params.nearHeads >= 1)
        head3[Hash3(p)] = pos + 1;
}

void LzMatchFinder::InsertHeads(uint32_t pos, uint32_t* head4Entry) {
    const uint8_t* p = buffer + pos;
    RecordNear(pos);
    uint32_t* slot = &head4[Hash4(p, params.hashBits)];
    *head4Entry = *slot;
    *slot = pos + 1;
}

int LzMatchFinder::Find(uint32_t pos, uint32_t avail, LzMatch* matches) {
    if (avail < 4)
        return 0;
    uint32_t limit = avail < MAX_MATCH ? avail : MAX_MATCH;
    uint32_t best = 1;
    if (params.kind == FINDER_HASH_BUCKETS) {
        int n = params.nearHeads >= 2 ? FindNear(pos, limit, matches, &best) : 0;
        return FindInBuckets(pos, limit, best, matches, n);
    }
    int n = params.nearHeads ? FindNear(pos, limit, matches, &best) : 0;
    if (params.kind == FINDER_BINARY_TREE)
        return SearchTree(pos, limit, best, matches, n);
    return FindInChain(pos, limit, best, matches, n);
}

void LzMatchFinder::Skip(uint32_t pos, uint32_t avail) {
    if (avail < 4)
        return;
    if (params.kind == FINDER_BINARY_TREE) {
        uint32_t limit = avail < MAX_MATCH ? avail : MAX_MATCH;
        SearchTree(pos, limit, MAX_MATCH, nullptr, 0);
        return;
    }
    if (params.kind == FINDER_HASH_BUCKETS) {
        FindInBuckets(pos, 4, MAX_MATCH, nullptr, 0);
        return;
    }
    uint32_t previous;
    InsertHeads(pos, &previous);
    links[pos & WINDOW_MASK] = previous;
}

int LzMatchFinder::FindInChain(uint32_t pos, uint32_t limit, uint32_t best, LzMatch* matches,
                               int n) {
    uint32_t cur;
    InsertHeads(pos, &cur);
    links[pos & WINDOW_MASK] = cur;
    if (best >= limit)
        return n;
    const uint8_t* p = buffer + pos;
    const uint32_t first4 = Load32(p);
    for (uint32_t depth = params.depth; cur != 0 && depth > 0; depth--) {
        uint32_t cand = cur - 1;
        if (cand < historyStart || cand >= pos || pos - cand > MAX_DISTANCE)
            break;
        const uint8_t* q = buffer + cand;
        if (q[best] == p[best] && Load32(q) == first4) {
            uint32_t len = CommonLength(p, q, limit);
            uint32_t distance = pos - cand;
            if (len > best && Codable(len, distance)) {
                matches[n].length = len;
                matches[n].distance = distance;
                n++;
                best = len;
                if (len >= params.niceLength || len >= limit)
                    break;
            }
        }
        uint32_t next = links[cand & WINDOW_MASK];
        // Chains only go back in time; anything else was left by a slide.
        if (next >= cur)
            break;
        cur = next;
    }
    return n;
}

// matches null: only record pos. DEPTH is a constant so the scan and the shift are unrolled.
template <uint32_t DEPTH>
int LzMatchFinder::FindInBucket(uint32_t pos, uint32_t limit, uint32_t best, LzMatch* matches,
                                int n) {
    const uint8_t* p = buffer + pos;
    // With only the 3-byte heads, their candidate is looked at when the bucket has no match:
    // a nearer 3-byte match is all it could add.
    uint32_t near3 = params.nearHeads == 1 ? head3[Hash3(p)] : 0;
    RecordNear(pos);
    const uint32_t first4 = Load32(p);
    uint64_t* bucket = buckets + (size_t)DEPTH * Hash4(p, params.hashBits);
    if (matches != nullptr && best < limit) {
        for (uint32_t w = 0; w < DEPTH; w++) {
            uint64_t entry = bucket[w];
            uint32_t cand = (uint32_t)entry - 1;
            // Newest first: once one is out of reach, so are the rest.
            if ((uint32_t)entry == 0 || cand < historyStart || pos - cand > MAX_DISTANCE)
                break;
            const uint8_t* q = buffer + cand;
            if ((uint32_t)(entry >> 32) != first4 || q[best] != p[best])
                continue;
            uint32_t len = 4 + CommonLength(p + 4, q + 4, limit - 4);
            uint32_t distance = pos - cand;
            if (len > best && Codable(len, distance)) {
                matches[n].length = len;
                matches[n].distance = distance;
                n++;
                best = len;
                if (len >= params.niceLength || len >= limit)
                    break;
            }
        }
    }
    if (matches != nullptr && n == 0 && near3 != 0) {
        uint32_t cand = near3 - 1;
        if (cand >= historyStart && cand < pos && pos - cand < FAR_DISTANCE_1) {
            uint32_t len = CommonLength(p, buffer + cand, limit);
            if (len >= 3) {
                matches[0].length = len;
                matches[0].distance = pos - cand;
                n = 1;
            }
        }
    }
    for (uint32_t w = DEPTH - 1; w > 0; w--)
        bucket[w] = bucket[w - 1];
    bucket[0] = (uint64_t)first4 << 32 | (pos + 1);
    return n;
}

int LzMatchFinder::FindInBuckets(uint32_t pos, uint32_t limit, uint32_t best, LzMatch* matches,
                                 int n) {
    switch (params.depth) {
    case 2:
        return FindInBucket<2>(pos, limit, best, matches, n);
    case 4:
        return FindInBucket<4>(pos, limit, best, matches, n);
    default:
        return FindInBucket<8>(pos, limit, best, matches, n);
    }
}
