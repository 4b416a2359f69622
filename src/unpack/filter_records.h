// Filter records of the packed stream: the programs they define, the invocations they schedule
// on window ranges, and the state that carries across the entries of a solid group. Reading
// records and running filters at a flush are LzDecoder operations (filter_records.cpp).
#pragma once
#include <stdint.h>

#include "platform/containers.h"
#include "unpack/bit_input.h"
#include "unpack/filter_vm.h"

const uint32_t FIXED_GLOBALS = 64;
const uint32_t MAX_USER_GLOBALS = 0x1FC0;
const uint32_t MAX_FILTER_PROGRAMS = 1025;  // numbers 0..1024

// One record type in two roles: a program entry in FilterState::programs, or a pending
// invocation in FilterState::pending.
struct Filter {
    uint32_t blockStart = 0;
    uint32_t blockLength = 0;
    // Entry: how often it was reused. Invocation: the entry's count when announced.
    uint32_t execCount = 0;
    // Invocation: skip it once at the next flush.
    bool nextWindow = false;
    uint32_t programIndex = 0;
    // Entry: the prepared program, owned. Invocation: unused (it runs its entry's commands,
    // which a run may change for later runs).
    FilterProgram program = {nullptr, 0, nullptr, 0};
    // Entry: user data kept from the last run (beyond the fixed 64 bytes).
    // Invocation: the fixed 64 bytes plus user data.
    GrowArray<uint8_t> globalData;
    // Invocation: a copy of its entry's constant data.
    GrowArray<uint8_t> staticData;
    uint32_t initRegisters[7] = {0, 0, 0, 0, 0, 0, 0};
    const uint8_t* resultData = nullptr;
    uint32_t resultSize = 0;
};

struct FilterState {
    FilterState();
    ~FilterState();
    FilterState(const FilterState&) = delete;
    FilterState& operator=(const FilterState&) = delete;

    // Frees every entry and invocation and empties the lists; lastFilter = 0.
    void Clear();

    GrowArray<Filter*> programs;       // indexed by filter number
    GrowArray<Filter*> pending;        // announcement order; null = run, during a flush only
    GrowArray<uint32_t> oldFilterLengths;
    uint32_t lastFilter = 0;
    FilterMachine machine;
    BitReader recordReader;            // parses one record at a time
    GrowArray<uint8_t> recordBytes;    // scratch: the record being read
    GrowArray<uint8_t> codeBytes;      // scratch: the program code of a record
};
