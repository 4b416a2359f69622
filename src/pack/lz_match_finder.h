// Finds earlier occurrences of the bytes at a position of the LZ encoder's buffer: small hash
// buckets for the fast levels, hash chains for the thorough one, a binary tree of suffixes for
// the best one. Each search also records the position, so positions must be given in order,
// each at most once (searched or skipped).
#pragma once
#include <stddef.h>
#include <stdint.h>

struct LzMatch {
    uint32_t length;
    uint32_t distance;
};

// A search reports at most one match per length, so never more than this many.
const int MAX_MATCH_LIST = 260;

enum MatchFinderKind { FINDER_HASH_BUCKETS, FINDER_HASH_CHAIN, FINDER_BINARY_TREE };

struct MatchFinderParams {
    MatchFinderKind kind;
    uint32_t hashBits;    // of the 4-byte hash heads (buckets: of the bucket index)
    uint32_t depth;       // candidates visited per search at most (buckets: positions kept in
                          // one: 2, 4 or 8)
    uint32_t niceLength;  // a match this long ends the search
    int nearHeads;        // also look up the last position of the same 3 bytes (1), or of the
                          // same 2 and the same 3 bytes (2)
};

class LzMatchFinder {
public:
    LzMatchFinder() {}
    ~LzMatchFinder();
    LzMatchFinder(const LzMatchFinder&) = delete;
    LzMatchFinder& operator=(const LzMatchFinder&) = delete;

    // Allocates and empties the tables; false when out of memory.
    bool Init(const MatchFinderParams& params);
    // The data every position indexes (the encoder's buffer; its address may not change).
    void SetBuffer(const uint8_t* data) { buffer = data; }

    // Matches of the bytes at pos with earlier bytes from historyStart on, at distances of at
    // most MAX_DISTANCE, sorted by strictly increasing length (each the nearest one found for
    // its length); only matches some symbol can code are reported. avail: valid bytes from pos
    // on (lengths stop there, and at MAX_MATCH). Records pos. Returns the count.
    int Find(uint32_t pos, uint32_t avail, LzMatch* matches);
    // Records pos without reporting matches. Neither call records positions with fewer than
    // 4 bytes left (the end of the data), which are then never found.
    void Skip(uint32_t pos, uint32_t avail);
    // Starts loading the table entries a later Find or Skip of pos will use, so that several
    // cache misses overlap. Only a hint; pos need not be valid.
    void Prefetch(uint32_t pos, uint32_t avail) const;
    // The buffer's bytes moved down by WINDOW_SIZE: positions follow them.
    void Slide();

    // Matches may not reach before this position (the start of a non-solid entry).
    uint32_t historyStart = 0;

    // Length of the common prefix of a and b, at most limit.
    static uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit);

private:
    int FindInChain(uint32_t pos, uint32_t limit, uint32_t bestLength, LzMatch* matches, int n);
    template <uint32_t DEPTH>
    int FindInBucket(uint32_t pos, uint32_t limit, uint32_t bestLength, LzMatch* matches, int n);
    int FindInBuckets(uint32_t pos, uint32_t limit, uint32_t bestLength, LzMatch* matches, int n);
    int SearchTree(uint32_t pos, uint32_t limit, uint32_t bestLength, LzMatch* matches, int n);
    int FindNear(uint32_t pos, uint32_t limit, LzMatch* matches, uint32_t* bestLength);
    void InsertHeads(uint32_t pos, uint32_t* head4Entry);
    void RecordNear(uint32_t pos);

    MatchFinderParams params = {FINDER_HASH_CHAIN, 16, 16, 64, 2};
    const uint8_t* buffer = nullptr;
    // Tables hold position + 1; 0 is empty.
    uint32_t* head4 = nullptr;
    uint32_t* head3 = nullptr;
    uint32_t* head2 = nullptr;
    // Chain: one per window position; tree: two (smaller, larger).
    uint32_t* links = nullptr;
    size_t linkCount = 0;
    // Buckets: `depth` entries each, newest first: position + 1 in the low half, the 4 bytes
    // there in the high half.
    uint64_t* buckets = nullptr;
    size_t bucketCount = 0;
};
