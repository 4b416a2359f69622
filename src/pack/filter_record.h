// Filter records as the packer sends them: the record bytes that announce one run of a standard
// filter over a block of the window, and the decoder's program list mirrored so that a program
// is sent once and then reused by number, within an entry or across a solid group.
#pragma once
#include <stdint.h>

#include "platform/containers.h"

// Programs the decoder keeps; more are never defined by this packer.
const int MAX_SENT_PROGRAMS = 8;

struct FilterInvocation {
    int type;                 // StandardFilterType
    uint32_t offset;          // block start minus the decoder's position when it reads the record
    uint32_t blockLength;
    uint32_t registers[7];    // initial R0-R6; only those flagged in registerMask are sent
    uint32_t registerMask;    // bit k: R<k> is sent
};

class FilterProgramBook {
public:
    // What the decoder forgets at a non-solid start.
    void Clear();
    // Appends the record for f to out: its first byte (flags and length code) followed by the
    // length bytes the framing needs and the body. Defines the program on first use and
    // updates the book as the decoder will on reading the record. False when f's type has no
    // code bytes or the book is full (send the block unfiltered then). Out of memory is
    // reported like every allocation failure.
    bool WriteRecord(const FilterInvocation& f, GrowArray<uint8_t>* out);

private:
    int programType[MAX_SENT_PROGRAMS];
    uint32_t lastLength[MAX_SENT_PROGRAMS];
    int programCount = 0;
    int lastProgram = 0;
};
