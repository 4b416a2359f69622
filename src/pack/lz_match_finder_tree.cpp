// The binary-tree match finder of the best level: the positions with one 4-byte hash form a
// binary search tree ordered by the bytes that follow them, newest at the root. Inserting a
// position walks from the root and splits the tree around it, meeting the longest matches on
// the way.
#include "pack/lz_cost.h"
#include "pack/lz_match_finder.h"
#include "unpack/lz_decoder.h"

// matches null: only insert pos. Nodes are pairs in links: [0] the smaller suffixes, [1] the
// larger ones.
int LzMatchFinder::SearchTree(uint32_t pos, uint32_t limit, uint32_t best, LzMatch* matches,
                              int n) {
    uint32_t cur;
    InsertHeads(pos, &cur);
    const uint8_t* p = buffer + pos;
    uint32_t* node = &links[2 * (size_t)(pos & WINDOW_MASK)];
    uint32_t* smallerSide = node;    // where the next smaller suffix attaches
    uint32_t* largerSide = node + 1;  // where the next larger suffix attaches
    uint32_t smallerLength = 0;       // bytes known to match on each side
    uint32_t largerLength = 0;
    for (uint32_t depth = params.depth;; depth--) {
        uint32_t cand = cur - 1;
        if (cur == 0 || depth == 0 || cand < historyStart || cand >= pos ||
            pos - cand > MAX_DISTANCE) {
            *smallerSide = 0;
            *largerSide = 0;
            break;
        }
        uint32_t* pair = &links[2 * (size_t)(cand & WINDOW_MASK)];
        const uint8_t* q = buffer + cand;
        uint32_t len = smallerLength < largerLength ? smallerLength : largerLength;
        if (q[len] == p[len]) {
            len += CommonLength(p + len, q + len, limit - len);
            uint32_t distance = pos - cand;
            if (matches != nullptr && len > best) {
                // The bytes skipped above are known equal only while the tree is in order, and
                // positions recorded near the end of an entry were placed before the bytes after
                // them existed: a reported length is counted from the start.
                uint32_t sure = CommonLength(p, q, limit);
                if (sure > best && (sure >= MinMatchLength(distance) ||
                                    (sure == 2 && distance <= MAX_SHORT_DISTANCE))) {
                    matches[n].length = sure;
                    matches[n].distance = distance;
                    n++;
                    best = sure;
                }
            }
            if (len >= limit) {
                // The candidate equals pos as far as we look: pos takes its place and subtrees.
                *smallerSide = pair[0];
                *largerSide = pair[1];
                break;
            }
        }
        if (q[len] < p[len]) {
            *smallerSide = cur;
            smallerSide = &pair[1];
            cur = *smallerSide;
            smallerLength = len;
        } else {
            *largerSide = cur;
            largerSide = &pair[0];
            cur = *largerSide;
            largerLength = len;
        }
    }
    return n;
}
