// Length-limited Huffman codes by package-merge: each level's list merges the symbols with the
// pairs of the level below; the cheapest 2n-2 items of the top list decide, level by level, how
// often each symbol is used, which is its code length.
#include "pack/huffman_builder.h"

#include <string.h>

namespace {

struct Leaf {
    uint64_t weight;
    int16_t symbol;
};

// Ascending by weight, then by symbol, so equal inputs always give equal codes.
void SortLeaves(Leaf* leaves, int n) {
    for (int i = 1; i < n; i++) {
        Leaf v = leaves[i];
        int j = i - 1;
        while (j >= 0 && (leaves[j].weight > v.weight ||
                          (leaves[j].weight == v.weight && leaves[j].symbol > v.symbol))) {
            leaves[j + 1] = leaves[j];
            j--;
        }
        leaves[j + 1] = v;
    }
}

}  // namespace

void BuildCodeLengths(const uint32_t* freqs, int count, int maxBits, uint8_t* lengths) {
    Leaf leaves[MAX_HUFFMAN_SYMBOLS];
    int n = 0;
    for (int i = 0; i < count; i++) {
        lengths[i] = 0;
        if (freqs[i] != 0) {
            leaves[n].weight = freqs[i];
            leaves[n].symbol = (int16_t)i;
            n++;
        }
    }
    if (n == 0)
        return;
    if (n == 1) {
        lengths[leaves[0].symbol] = 1;
        return;
    }
    SortLeaves(leaves, n);

    // kinds[level][k]: the symbol of the k-th item of that level's list, or -1 for a pair.
    // Level 0 is the deepest list (the leaves alone); each list has fewer than 2n items.
    static const int MAX_LIST = 2 * MAX_HUFFMAN_SYMBOLS;
    int16_t kinds[MAX_CODE_LENGTH][MAX_LIST];
    int listSize[MAX_CODE_LENGTH];
    uint64_t weights[2][MAX_LIST];

    for (int k = 0; k < n; k++) {
        weights[0][k] = leaves[k].weight;
        kinds[0][k] = leaves[k].symbol;
    }
    listSize[0] = n;
    for (int level = 1; level < maxBits; level++) {
        const uint64_t* below = weights[(level - 1) & 1];
        uint64_t* here = weights[level & 1];
        int pairs = listSize[level - 1] / 2;
        int a = 0;  // next leaf
        int b = 0;  // next pair
        int size = 0;
        while (a < n || b < pairs) {
            uint64_t pairWeight = b < pairs ? below[2 * b] + below[2 * b + 1] : 0;
            if (a < n && (b >= pairs || leaves[a].weight <= pairWeight)) {
                here[size] = leaves[a].weight;
                kinds[level][size++] = leaves[a++].symbol;
            } else {
                here[size] = pairWeight;
                kinds[level][size++] = -1;
                b++;
            }
        }
        listSize[level] = size;
    }

    // The cheapest 2n-2 items of the top list; every pair among the items taken at one level
    // takes the two items it was made of from the level below.
    int take = 2 * n - 2;
    for (int level = maxBits - 1; level >= 0 && take > 0; level--) {
        int pairsTaken = 0;
        for (int k = 0; k < take && k < listSize[level]; k++) {
            if (kinds[level][k] >= 0)
                lengths[kinds[level][k]]++;
            else
                pairsTaken++;
        }
        take = 2 * pairsTaken;
    }
}

void BuildCanonicalCodes(const uint8_t* lengths, int count, uint16_t* codes) {
    uint32_t lengthCount[MAX_CODE_LENGTH + 1];
    uint32_t next[MAX_CODE_LENGTH + 1];
    memset(lengthCount, 0, sizeof(lengthCount));
    for (int i = 0; i < count; i++)
        lengthCount[lengths[i]]++;
    lengthCount[0] = 0;
    uint32_t code = 0;
    next[0] = 0;
    for (int len = 1; len <= MAX_CODE_LENGTH; len++) {
        code = (code + lengthCount[len - 1]) << 1;
        next[len] = code;
    }
    for (int i = 0; i < count; i++)
        codes[i] = lengths[i] != 0 ? (uint16_t)next[lengths[i]]++ : 0;
}
