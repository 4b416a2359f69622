// Length-limited Huffman codes by package-merge: each level's list merges the symbols with the
// pairs of the level below; the cheapest 2n-2 items of the top list decide, level by level, how
// often each symbol is used, which is its code length.
#include "pack/huffman_builder.h"

#include <string.h>

#include <algorithm>

namespace {

struct Leaf {
    uint64_t weight;
    int16_t symbol;
};

// Ascending by weight, then by symbol, so equal inputs always give equal codes. Leaves arrive
// in symbol order, so a stable sort by weight alone gives that order: two counting passes of a
// byte each when the weights fit in 16 bits (the tables of small blocks, where every symbol has
// a weight and a comparison sort was the dearest part of building them); otherwise weight and
// symbol sort as one integer (weights come from 32-bit counts), as do short lists.
void SortLeaves(Leaf* leaves, int n) {
    const int COUNTING_SORT_FROM = 64;
    uint64_t largest = 0;
    for (int i = 0; i < n; i++)
        largest |= leaves[i].weight;
    if (n >= COUNTING_SORT_FROM && largest < 0x10000) {
        Leaf spare[MAX_HUFFMAN_SYMBOLS];
        for (int shift = 0; shift < 16; shift += 8) {
            Leaf* from = shift == 0 ? leaves : spare;
            Leaf* to = shift == 0 ? spare : leaves;
            uint32_t start[257];
            memset(start, 0, sizeof(start));
            for (int i = 0; i < n; i++)
                start[((from[i].weight >> shift) & 0xFF) + 1]++;
            for (int b = 1; b <= 256; b++)
                start[b] += start[b - 1];
            for (int i = 0; i < n; i++)
                to[start[(from[i].weight >> shift) & 0xFF]++] = from[i];
        }
        return;
    }
    const int SYMBOL_BITS = 10;
    static_assert(MAX_HUFFMAN_SYMBOLS <= (1 << SYMBOL_BITS), "symbols fit beside the weight");
    uint64_t keys[MAX_HUFFMAN_SYMBOLS];
    for (int i = 0; i < n; i++)
        keys[i] = leaves[i].weight << SYMBOL_BITS | (uint64_t)leaves[i].symbol;
    std::sort(keys, keys + n);
    for (int i = 0; i < n; i++) {
        leaves[i].weight = keys[i] >> SYMBOL_BITS;
        leaves[i].symbol = (int16_t)(keys[i] & ((1u << SYMBOL_BITS) - 1));
    }
}

// Plain Huffman lengths of sorted leaves by the two-queue method, which takes linear time;
// package-merge is needed only when a code would be longer than maxBits (false then, and
// lengths is left as it was).
bool PlainHuffmanFits(const Leaf* leaves, int n, int maxBits, uint8_t* lengths) {
    uint64_t nodeWeight[MAX_HUFFMAN_SYMBOLS];
    int16_t leafParent[MAX_HUFFMAN_SYMBOLS];
    int16_t nodeParent[MAX_HUFFMAN_SYMBOLS];
    uint8_t depth[MAX_HUFFMAN_SYMBOLS];
    int nextLeaf = 0;
    int nextNode = 0;
    for (int k = 0; k < n - 1; k++) {
        uint64_t sum = 0;
        for (int pick = 0; pick < 2; pick++) {
            if (nextLeaf < n && (nextNode >= k || leaves[nextLeaf].weight <= nodeWeight[nextNode])) {
                sum += leaves[nextLeaf].weight;
                leafParent[nextLeaf++] = (int16_t)k;
            } else {
                sum += nodeWeight[nextNode];
                nodeParent[nextNode++] = (int16_t)k;
            }
        }
        nodeWeight[k] = sum;
    }
    // Nodes were made in order, so each one's parent comes later: depths from the root down.
    depth[n - 2] = 0;
    for (int k = n - 3; k >= 0; k--)
        depth[k] = (uint8_t)(depth[nodeParent[k]] + 1);
    for (int i = 0; i < n; i++)
        if (depth[leafParent[i]] + 1 > maxBits)
            return false;
    for (int i = 0; i < n; i++)
        lengths[leaves[i].symbol] = (uint8_t)(depth[leafParent[i]] + 1);
    return true;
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
    if (PlainHuffmanFits(leaves, n, maxBits, lengths))
        return;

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

uint64_t LeastCodedBits(const uint32_t* freqs, int count) {
    uint64_t weights[MAX_HUFFMAN_SYMBOLS];
    int n = 0;
    for (int i = 0; i < count; i++)
        if (freqs[i] != 0)
            weights[n++] = freqs[i];
    if (n <= 1)
        return n == 1 ? weights[0] : 0;
    std::sort(weights, weights + n);
    // Two queues: the sorted leaves and the merged nodes, which come out in ascending order.
    // Every merge adds one bit to each use below it, so the cost is the sum of the merges.
    uint64_t nodes[MAX_HUFFMAN_SYMBOLS];
    int nextLeaf = 0;
    int nextNode = 0;
    uint64_t cost = 0;
    for (int k = 0; k < n - 1; k++) {
        uint64_t sum = 0;
        for (int pick = 0; pick < 2; pick++) {
            if (nextLeaf < n && (nextNode >= k || weights[nextLeaf] <= nodes[nextNode]))
                sum += weights[nextLeaf++];
            else
                sum += nodes[nextNode++];
        }
        nodes[k] = sum;
        cost += sum;
    }
    return cost;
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
