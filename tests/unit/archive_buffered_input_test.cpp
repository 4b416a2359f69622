// The archive's read buffer against a plain model of the file: every read and position must be
// what the file alone would give, across buffer edges, after seeks back into what is held and
// after the file was closed and reopened behind the buffer's back; and moving within what is
// held must not reach the file at all.
#include <gtest/gtest.h>

#include <string.h>
#include <vector>

#include "archive/buffered_input.h"
#include "platform/disk_file.h"
#include "platform/memory_files.h"

namespace {

// MemoryFiles that counts what reaches it.
class CountingFiles : public FileSource {
public:
    bool Open(const char* name, intptr_t* handle) override { return files.Open(name, handle); }
    bool Close(intptr_t handle) override { return files.Close(handle); }
    int32_t Read(intptr_t handle, void* buffer, int32_t size) override {
        reads++;
        return files.Read(handle, buffer, size);
    }
    bool Seek(intptr_t handle, int origin, int64_t offset) override {
        seeks++;
        return files.Seek(handle, origin, offset);
    }
    bool Position(intptr_t handle, int64_t* position) override {
        seeks++;
        return files.Position(handle, position);
    }
    int Calls() const { return reads + seeks; }

    MemoryFiles files;
    int reads = 0;
    int seeks = 0;
};

class BufferedInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        content.resize(3 * INPUT_BUFFER_CAPACITY + 123);
        for (size_t i = 0; i < content.size(); i++)
            content[i] = (uint8_t)(i * 7 + i / 251);
        other.assign(5000, 0xA5);
        ASSERT_TRUE(source.files.Put("a.zep", content.data(), content.size()));
        ASSERT_TRUE(source.files.Put("b.zep", other.data(), other.size()));
        InstallFileSource(&source);
        file.reportErrors = false;
        ASSERT_TRUE(file.OpenExisting("a.zep"));
        input.Opened();
    }
    void TearDown() override { InstallFileSource(nullptr); }

    // Reads size bytes and checks them (and the new position) against the content at 'at';
    // the count expected.
    int32_t ExpectRead(int64_t at, int32_t size) {
        std::vector<uint8_t> got((size_t)size + 1, 0);
        int64_t size64 = (int64_t)content.size();
        int32_t expected = at >= size64 ? 0 : (int32_t)std::min<int64_t>(size, size64 - at);
        EXPECT_EQ(input.Read(got.data(), size), expected) << "at " << at << " size " << size;
        EXPECT_EQ(memcmp(got.data(), content.data() + std::min(at, size64), (size_t)expected), 0)
            << "at " << at << " size " << size;
        EXPECT_EQ(input.Position(), at + expected);
        return expected;
    }

    std::vector<uint8_t> content;
    std::vector<uint8_t> other;
    CountingFiles source;
    DiskFile file;
    BufferedInput input{file};
};

TEST_F(BufferedInputTest, ReadsAndSeeksGiveWhatTheFileHolds) {
    // Header-sized reads, reads straddling fills, reads larger than a fill, and seeks back
    // into held bytes, forward past them, to the end and beyond.
    uint32_t state = 12345;
    auto next = [&state](uint32_t range) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % range;
    };
    int64_t at = 0;
    for (int step = 0; step < 3000; step++) {
        uint32_t kind = next(10);
        if (kind < 6) {
            static const int32_t SIZES[] = {1, 7, 45, 300, 4095, 4096, 9000, 70000};
            int32_t size = SIZES[next(8)];
            at += ExpectRead(at, size);
        } else {
            int64_t target;
            if (kind == 6)
                target = at - (int64_t)next(5000);  // back, usually into what is held
            else if (kind == 7)
                target = at + (int64_t)next(200);   // a short hop forward
            else if (kind == 8)
                target = (int64_t)next((uint32_t)content.size() + 50);  // anywhere, past the end too
            else
                target = at;
            if (target < 0)
                target = 0;
            ASSERT_TRUE(input.Seek(FILE_BEGIN, target));
            EXPECT_EQ(input.Position(), target);
            at = target;
        }
        if (HasFailure())
            FAIL() << "step " << step;
    }
    // Relative and end seeks give the same positions as the file.
    ASSERT_TRUE(input.Seek(FILE_BEGIN, 1000));
    ASSERT_TRUE(input.Seek(FILE_CURRENT, -10));
    ExpectRead(990, 20);
    ASSERT_TRUE(input.Seek(FILE_END, -5));
    ExpectRead((int64_t)content.size() - 5, 100);
    EXPECT_EQ(input.Read(nullptr, 0), 0);
    EXPECT_FALSE(input.Seek(FILE_BEGIN, -1));
}

TEST_F(BufferedInputTest, MovingWithinHeldBytesAsksTheFileNothing) {
    ExpectRead(0, 7);
    int before = source.Calls();
    // Header, then the data after it, back to the header, past the data: all held.
    ExpectRead(7, 45);
    ASSERT_TRUE(input.Seek(FILE_BEGIN, 52));
    ExpectRead(52, 100);
    ASSERT_TRUE(input.Seek(FILE_BEGIN, 3));
    EXPECT_EQ(input.Position(), 3);
    ASSERT_TRUE(input.Seek(FILE_BEGIN, INPUT_FIRST_FILL));  // the end of what is held
    EXPECT_EQ(source.Calls(), before);

    // A sequential walk through the whole file takes few reads: the fills grow.
    ASSERT_TRUE(input.Seek(FILE_BEGIN, 0));
    source.reads = 0;
    for (int64_t at = 0; at < (int64_t)content.size(); at += 52) {
        ExpectRead(at, 52);
        if (HasFailure())
            return;
    }
    EXPECT_LE(source.reads, (int)(content.size() / INPUT_BUFFER_CAPACITY) + 6);
}

TEST_F(BufferedInputTest, ACloseOrReopenBehindTheBufferDropsWhatIsHeld) {
    ExpectRead(0, 100);
    // Reopened on another file without telling the buffer: nothing held earlier is served.
    file.Close();
    ASSERT_TRUE(file.OpenExisting("b.zep"));
    std::vector<uint8_t> got(10, 0);
    EXPECT_EQ(input.Position(), 0);
    EXPECT_EQ(input.Read(got.data(), 10), 10);
    EXPECT_EQ(got, std::vector<uint8_t>(10, 0xA5));
    ASSERT_TRUE(input.Seek(FILE_BEGIN, 4990));
    EXPECT_EQ(input.Read(got.data(), 10), 10);
    EXPECT_EQ(input.Read(got.data(), 10), 0);

    file.Close();
    EXPECT_EQ(input.Read(got.data(), 10), -1);  // closed: the file's own answer
    EXPECT_EQ(input.Position(), -1);
}

TEST_F(BufferedInputTest, KeptPositionComesBackUnlessTheFileWasClosed) {
    ExpectRead(0, 30);
    {
        KeptInputPosition keep(input, file);
        ASSERT_TRUE(input.Seek(FILE_BEGIN, 2 * INPUT_BUFFER_CAPACITY));
        ExpectRead(2 * INPUT_BUFFER_CAPACITY, 10);
    }
    ExpectRead(30, 10);
    {
        KeptInputPosition keep(input, file);
        file.Close();
        ASSERT_TRUE(file.OpenExisting("b.zep"));
        input.Opened();
        ASSERT_TRUE(input.Seek(FILE_BEGIN, 100));
    }
    EXPECT_EQ(input.Position(), 100);
}

}  // namespace
