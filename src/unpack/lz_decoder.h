// The decoder of packed entries (unpack versions 29 and 36): LZ blocks with Huffman-coded
// symbols over a circular 4 MiB window, PPM blocks, and the data filters that rewrite window
// ranges on their way out. One decoder serves a whole run so that solid state carries over.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "unpack/bit_input.h"
#include "unpack/filter_records.h"
#include "unpack/huffman.h"
#include "unpack/range_coder.h"
#include "unpack/unpack_io.h"

const uint32_t WINDOW_SIZE = 0x400000;
const uint32_t WINDOW_MASK = WINDOW_SIZE - 1;
// The window is flushed once fewer than this many bytes separate the decode position from the
// oldest unwritten byte.
const uint32_t FLUSH_MARGIN = 260;

const int32_t MAIN_SYMBOLS = 299;
const int32_t DISTANCE_SYMBOLS = 60;
const int32_t LOW_DISTANCE_SYMBOLS = 17;
const int32_t REPEAT_LENGTH_SYMBOLS = 28;
const int32_t LENGTH_CODE_SYMBOLS = 20;
const int32_t TABLE_LENGTHS = MAIN_SYMBOLS + DISTANCE_SYMBOLS + LOW_DISTANCE_SYMBOLS +
                              REPEAT_LENGTH_SYMBOLS;  // 404

enum BlockType { BLOCK_LZ = 0, BLOCK_PPM = 1 };

class PpmModel;

// The decoder is also the byte source of the PPM model, which reads whole bytes from the same
// input buffer.
class LzDecoder : public BitReader, public PpmByteSource {
public:
    // stream: where packed bytes come from and unpacked bytes go; must outlive the decoder.
    explicit LzDecoder(UnpackIo* stream);
    ~LzDecoder();
    LzDecoder(const LzDecoder&) = delete;
    LzDecoder& operator=(const LzDecoder&) = delete;

    // buffer: null to allocate the window, else a caller-owned block of WINDOW_SIZE bytes.
    // Starts a non-solid entry state. The window is not cleared.
    void AttachWindow(uint8_t* buffer);
    // Decodes one entry; versions other than 29 and 36 produce nothing. Set outputLimit first.
    void Unpack(int32_t version, bool solid);

    // Refills inputBuffer from the stream; false once the reader ran past the valid data or
    // the stream failed. Public for the PPM model, which reads whole bytes from this buffer.
    bool RefillInput();
    // The next whole input byte, for PPM blocks (refilling near the buffer's end). Past the
    // buffer it gives 0, so damaged data cannot make it read outside.
    uint8_t NextByte() override;

    int64_t outputLimit = 0;
    int64_t outputWritten = 0;
    int32_t inputEnd = 0;
    int32_t inputBorder = 0;
    // Escape symbol of PPM blocks; PPM block headers may change it.
    int32_t ppmEscape = 2;
    int32_t blockType = BLOCK_LZ;

    // ---- state below is exposed for the PPM and filter code and for tests
    UnpackIo* stream;
    uint8_t* window = nullptr;
    bool externalWindow = false;
    uint32_t decodePos = 0;
    uint32_t writePos = 0;
    uint32_t oldDistances[4] = {0, 0, 0, 0};
    uint32_t lastDistance = 0;
    uint32_t lastLength = 0;
    int32_t prevLowDistance = 0;
    int32_t lowDistanceRepeats = 0;
    bool tablesRead = false;
    uint8_t previousLengths[TABLE_LENGTHS];
    HuffmanTable mainTable;
    HuffmanTable distanceTable;
    HuffmanTable lowDistanceTable;
    HuffmanTable repeatLengthTable;
    HuffmanTable lengthCodeTable;
    PpmModel* ppm;
    FilterState filters;

    // ---- the steps of decoding (lz_decoder.cpp, lz_fast_loop.cpp, lz_tables.cpp,
    // lz_window.cpp)
    void StartEntry(bool solid);
    void DecodeEntry(bool solid);
    bool ReadCodeTables();
    bool ReadBlockEnd();
    void CopyMatch(uint32_t length, uint32_t distance);
    void FlushWindow();
    void WriteWindowRange(uint32_t start, uint32_t end);
    void WriteLimited(const uint8_t* data, size_t size);

    // ---- filters (filter_records.cpp)
    bool ReadFilterRecordLz();
    bool ReadFilterRecordPpm();
    bool AddFilter(uint32_t first, const uint8_t* bytes, uint32_t length);
    void ClearFilters();
    void RunFilter(Filter* f);
    void FlushThroughFilters();

private:
    enum RunResult { RUN_CONTINUE, RUN_STOP, RUN_STOP_FOR_BLOCK_END, RUN_STOP_FOR_FILTER };
    RunResult DecodeLzRun();
    RunResult DecodePpmStep();
    // The escape symbol (or a failed symbol, -1) and what follows it.
    RunResult DecodePpmControl(int32_t ch);
    void RunWithPersistentData(Filter* f);
};
