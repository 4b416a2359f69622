// Scratch of the cost-based parse: one node per position of the segment being parsed, holding
// the cheapest way found to reach it and the match history that way leaves behind.
#pragma once
#include <stdint.h>

#include "pack/lz_encoder_tokens.h"

// Positions parsed together at most; a match of niceLength or more ends a segment early.
const uint32_t OPTIMAL_SEGMENT = 2048;

struct LzOptimalNode {
    uint32_t price;     // 1/16 bit from the segment start; PRICE_INFINITE when not reached
    uint32_t from;      // node this one is reached from
    uint32_t length;    // 0: a literal from the previous node; else a copy of this length
    uint32_t distance;  // the copy's distance
    LzCodingState state;  // history after reaching this node (set when the node is expanded)
};
