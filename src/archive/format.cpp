// The marker, unmasked at run time (see format.h for why it is never stored as such).
#include "archive/format.h"

const uint8_t* MarkerBytes() {
    static uint8_t marker[MARKER_SIZE];
    if (marker[0] == 0) {
        // A volatile mask keeps the compiler from folding the real bytes back into the program.
        volatile uint8_t mask = MARKER_MASK;
        for (size_t i = 0; i < MARKER_SIZE; i++)
            marker[i] = (uint8_t)(MASKED_MARKER[i] ^ mask);
    }
    return marker;
}
