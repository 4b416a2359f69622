// Reading an archive through a buffer that knows where it stands: headers and the packed data
// of small entries come out of one system read, and moving within what was read (to the data,
// past it, back to a header) asks the system nothing.
#pragma once
#include <stdint.h>

class DiskFile;

// The first read after a jump takes this much; each further read in a row doubles it up to
// the full buffer, so a listing that jumps from header to header reads little.
const int32_t INPUT_FIRST_FILL = 4096;
const int32_t INPUT_BUFFER_CAPACITY = 65536;

class BufferedInput {
public:
    explicit BufferedInput(DiskFile& file);
    ~BufferedInput();
    BufferedInput(const BufferedInput&) = delete;
    BufferedInput& operator=(const BufferedInput&) = delete;

    // After the file was opened: nothing held, position 0.
    void Opened();
    // The results and the failure reports of DiskFile's Read, Seek and Position; the file's
    // own position runs ahead of Position() by what is held and not yet taken.
    int32_t Read(void* out, int32_t size);
    bool Seek(int origin, int64_t offset);
    int64_t Position();

private:
    // Drops what is held; the position stays known only when keepPosition is set.
    void Drop(bool keepPosition);
    // A close or reopen of the file behind our back makes everything held stale.
    void CheckStillOpen();

    DiskFile& file;
    uint8_t* data;
    int64_t start;        // file offset of data[0]; the file stands at start + filled
    int32_t filled;
    int32_t taken;        // the position is start + taken
    int32_t nextFill;
    bool positionKnown;
    uint32_t closeCount;  // the file's count when the state above was set
};

// Keeps the input's position and goes back to it at the end of the scope, unless the file
// was closed (and perhaps reopened) in between.
class KeptInputPosition {
public:
    KeptInputPosition(BufferedInput& input, DiskFile& file);
    ~KeptInputPosition();
    KeptInputPosition(const KeptInputPosition&) = delete;
    KeptInputPosition& operator=(const KeptInputPosition&) = delete;

private:
    BufferedInput& input;
    DiskFile& file;
    int64_t position;
    uint32_t closeCount;
};
