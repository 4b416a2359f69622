// The output side of the decoder: writing decoded window ranges to the stream under the entry's
// unpacked size, and one decoding step of a PPM block with its escape codes.
#include "unpack/lz_decoder.h"
#include "unpack/lz_match_copy.h"
#include "unpack/ppm_model.h"

// ============================================================== flushing the window

void LzDecoder::FlushWindow() {
    if (filters.pending.count > 0) {
        FlushThroughFilters();
        return;
    }
    WriteWindowRange(writePos, decodePos);
    writePos = decodePos;
}

void LzDecoder::WriteWindowRange(uint32_t start, uint32_t end) {
    if (start <= end) {
        WriteLimited(window + start, end - start);
    } else {
        WriteLimited(window + start, WINDOW_SIZE - start);
        WriteLimited(window, end);
    }
}

// Bytes beyond the entry's unpacked size are counted but never delivered.
void LzDecoder::WriteLimited(const uint8_t* data, size_t size) {
    if (outputWritten >= outputLimit)
        return;
    uint64_t room = (uint64_t)(outputLimit - outputWritten);
    stream->WriteUnpacked(data, room < size ? (size_t)room : size);
    outputWritten += (int64_t)size;
}

// ============================================================== PPM blocks

// One PPM symbol; an escape symbol is followed by a code saying what it stands for.
LzDecoder::RunResult LzDecoder::DecodePpmStep() {
    // Literals in a row stay here while the main loop would do nothing between them: the input
    // is not past its border and the window needs no flush.
    for (;;) {
        int32_t ch = ppm->DecodePpmSymbol();
        if (ch != ppmEscape && ch != -1) {
            window[decodePos] = (uint8_t)ch;
            decodePos = (decodePos + 1) & WINDOW_MASK;
            if (inputPos > inputBorder || FlushDue(writePos, decodePos))
                return RUN_CONTINUE;
            continue;
        }
        return DecodePpmControl(ch);
    }
}

LzDecoder::RunResult LzDecoder::DecodePpmControl(int32_t ch) {
    if (ch == -1) {
        ppm->ResetToFallback();
        blockType = BLOCK_LZ;
        return RUN_STOP;
    }
    if (ch == ppmEscape) {
        int32_t code = ppm->DecodePpmSymbol();
        switch (code) {
        case 0:
            return ReadCodeTables() ? RUN_CONTINUE : RUN_STOP;
        case 2:
        case -1:
            return RUN_STOP;
        case 3:
            return ReadFilterRecordPpm() ? RUN_CONTINUE : RUN_STOP;
        case 4: {
            uint32_t distance = 0;
            for (int i = 0; i < 3; i++) {
                int32_t s = ppm->DecodePpmSymbol();
                if (s == -1)
                    return RUN_STOP;
                distance = (distance << 8) | (uint32_t)s;
            }
            int32_t length = ppm->DecodePpmSymbol();
            if (length == -1)
                return RUN_STOP;
            CopyMatch((uint32_t)length + 32, distance + 2);
            return RUN_CONTINUE;
        }
        case 5: {
            int32_t length = ppm->DecodePpmSymbol();
            if (length == -1)
                return RUN_STOP;
            CopyMatch((uint32_t)length + 4, 1);
            return RUN_CONTINUE;
        }
        default:
            break;  // the escape value itself is the literal
        }
    }
    window[decodePos++] = (uint8_t)ch;
    return RUN_CONTINUE;
}
