// The seven common filter programs, recognized by code size and CRC-32 when a program is prepared
// and then run natively instead of being interpreted.
#pragma once
#include <stdint.h>

class FilterMachine;

enum StandardFilterType {
    STD_NONE = 0,
    STD_X86_CALL = 1,
    STD_X86_CALL_JUMP = 2,
    STD_IA64_BRANCH = 3,
    STD_RGB_PREDICT = 4,
    STD_AUDIO_PREDICT = 5,
    STD_DELTA = 6,
    STD_TEXT_UPCASE = 7
};

struct StandardFilterEntry {
    uint32_t codeSize;
    uint32_t codeCrc;
    int type;
};
const int STANDARD_FILTER_COUNT = 7;
extern const StandardFilterEntry STANDARD_FILTER_TABLE[STANDARD_FILTER_COUNT];

// The type of the first table row whose code size and CRC-32 (of all `size` bytes) match, or
// STD_NONE.
int FindStandardFilter(const uint8_t* code, uint32_t size);

// Runs a standard filter on the machine's memory and registers: the block is at address 0, its
// length in R4; R0, R1 and R6 are parameters. Types STD_NONE and above STD_TEXT_UPCASE do
// nothing. Works for any register values. Precondition: machine->HasMemory().
void RunStandardFilter(FilterMachine* machine, int type);
