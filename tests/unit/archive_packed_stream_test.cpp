// The packed data stream between an archive and its output: stored copies, memory and file
// targets, test mode, the end of a piece, a piece that continues in a missing volume,
// decryption, progress and the stop request.
#include <stdint.h>
#include <string.h>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_reader.h"
#include "archive/packed_stream.h"
#include "archive_test_blocks.h"
#include "platform/system.h"

using namespace archive_test;

namespace {

// Tests PackedStream, which reads an entry's packed bytes from an ArchiveReader and writes the
// unpacked bytes to memory, to a DiskFile, or nowhere in test mode. OpenEntry builds a one-entry
// archive and seeks the reader to the packed data. It then copies the piece size, the archive
// length and the continuation flag into the stream, so each test can call ReadPacked,
// WriteUnpacked or CopyStored directly. Running CRCs start at 0xFFFFFFFF and are compared inverted
// against the stored data CRC. Errors and progress reports are collected in frontEnd, which the
// tests inspect afterwards.
class PackedStreamTest : public ArchiveTest {
protected:
    // Opens an archive holding one entry and positions the reader at its packed data.
    void OpenEntry(const Entry& entry) {
        Bytes archive = Marker();
        Append(archive, MainBlock());
        Append(archive, entry.All());
        Append(archive, EndBlock());
        file.reset(new TempArchive(archive));
        ASSERT_TRUE(reader.OpenArchive(file->Path(), nullptr));
        ASSERT_GT(reader.ReadBlockHeader(), 0);
        // The packed data ends where the next block begins, so it starts at nextBlockPos minus
        // packSize.
        reader.Seek(FILE_BEGIN, reader.nextBlockPos - reader.file.packSize);
        stream.SetFiles(&reader, nullptr);
        // The caller sets these three values. packedRemaining is what limits every ReadPacked
        // below.
        stream.packedRemaining = reader.file.packSize;
        stream.archiveSize = reader.Length();
        stream.continuedInNext = reader.file.HasFlag(ENTRY_CONTINUED_IN_NEXT);
    }

    // Held through a pointer so the temporary archive outlives OpenEntry and stays on disk while
    // the reader uses it.
    std::unique_ptr<TempArchive> file;
    ArchiveReader reader;
    PackedStream stream;
};

}  // namespace

// There are 100000 packed bytes but unpSize is 70000. Only 70000 bytes reach the memory target and
// the CRC, yet the whole piece is read, so the reader ends exactly at nextBlockPos.
TEST_F(PackedStreamTest, StoredCopyWritesTheUnpackedSizeAndConsumesEveryPackedByte) {
    Entry e;
    e.data = Bytes(100000, 'p');  // more than one copy buffer
    e.unpSize = 70000;
    e.dataCrc = Crc32Of(e.data.data(), 70000);
    OpenEntry(e);
    GrowArray<uint8_t> out;
    stream.SetUnpackToMemory(&out, 100000);
    stream.CopyStored(reader.file.unpSize);
    EXPECT_EQ(stream.unpackedWritten, 70000);
    EXPECT_EQ(out.count, 70000);
    EXPECT_EQ(stream.packedRead, 100000);
    EXPECT_EQ(stream.packedRemaining, 0);
    EXPECT_EQ(~stream.unpackedCrc, reader.file.dataCrc);
    EXPECT_EQ(out[69999], 'p');
    EXPECT_EQ(reader.Position(), reader.nextBlockPos);
    uint8_t more[16];
    EXPECT_EQ(stream.ReadPacked(more, 16), 0);  // the piece is used up
}

// A negative size (high half 0x80000000 or more) writes its low 32 bits per round, but never
// more than the round read, so nothing beyond the copy buffer is ever written out.
TEST_F(PackedStreamTest, NegativeUnpackedSizeNeverWritesMoreThanWasRead) {
    Entry e;
    e.data = Bytes(100, 'n');
    OpenEntry(e);
    GrowArray<uint8_t> out;
    stream.SetUnpackToMemory(&out, 200);
    stream.CopyStored((int64_t)0xFFFFFFFF00000040LL);  // low half 64
    EXPECT_EQ(stream.unpackedWritten, 64);
    // Reset clears sourceArchive and packedRemaining. The stream is therefore wired to the reader
    // again, and the reader is sought back to the first of the 100 data bytes.
    stream.Reset();
    stream.SetFiles(&reader, nullptr);
    stream.packedRemaining = 100;
    reader.Seek(FILE_BEGIN, reader.nextBlockPos - 100);
    stream.SetUnpackToMemory(&out, 200);
    stream.CopyStored(-1);  // low half 0xFFFFFFFF
    EXPECT_EQ(stream.unpackedWritten, 100);
}

TEST_F(PackedStreamTest, FileOutputAndTestMode) {
    // Each mode gets its own stream, reader and output file, so the output's length belongs to
    // that mode alone.
    for (bool testMode : {false, true}) {
        PackedStream s;
        Entry e;
        e.data = Text("stored file content");
        Bytes archive = Marker();
        Append(archive, MainBlock());
        Append(archive, e.All());
        TempArchive in(archive);
        ArchiveReader r;
        ASSERT_TRUE(r.OpenArchive(in.Path(), nullptr));
        ASSERT_GT(r.ReadBlockHeader(), 0);
        r.Seek(FILE_BEGIN, r.nextBlockPos - r.file.packSize);
        TempArchive outName(Bytes(), ".out");
        {
            DiskFile out;
            ASSERT_TRUE(out.CreateOutput(outName.Path()));
            s.SetFiles(&r, &out);
            s.packedRemaining = r.file.packSize;
            s.testMode = testMode;
            s.CopyStored(r.file.unpSize);
            // 19 is the length of "stored file content". In test mode the output stays empty,
            // while the CRC and unpackedWritten checked below still cover all 19 bytes.
            EXPECT_EQ(out.Length(), testMode ? 0 : 19);
            out.Close();
        }
        EXPECT_EQ(~s.unpackedCrc, r.file.dataCrc) << testMode;
        EXPECT_EQ(s.unpackedWritten, 19) << testMode;
    }
}

TEST_F(PackedStreamTest, ReadPackedEdges) {
    Entry e;
    e.data = Text("0123456789");
    OpenEntry(e);
    uint8_t buffer[32];
    // A count of 0 reads nothing but still reports progress.
    EXPECT_EQ(stream.ReadPacked(buffer, 0), 0);
    EXPECT_EQ(frontEnd.progress.size(), 1u);
    // With 10 bytes, 4 are read first. A request for 32 then gets only the remaining 6, and the
    // next read returns 0 for the end of the piece.
    EXPECT_EQ(stream.ReadPacked(buffer, 4), 4);
    EXPECT_EQ(stream.ReadPacked(buffer, 32), 6);
    EXPECT_EQ(memcmp(buffer, "456789", 6), 0);
    EXPECT_EQ(stream.ReadPacked(buffer, 32), 0);
    // A negative remainder (a hostile size) reads nothing instead of a negative count.
    stream.packedRemaining = -5;
    EXPECT_EQ(stream.ReadPacked(buffer, 32), 0);
    reader.Close();
    // Once the reader is closed the result is -1, which tells a read failure apart from the 0 of a
    // used-up piece.
    EXPECT_EQ(stream.ReadPacked(buffer, 32), -1);
}

TEST_F(PackedStreamTest, ProgressIsThePositionWithinTheArchive) {
    Entry e;
    e.data = Bytes(1000, 'x');
    OpenEntry(e);
    uint8_t buffer[512];
    stream.ReadPacked(buffer, 500);
    ASSERT_EQ(frontEnd.progress.size(), 1u);
    // The reported percentage is (blockPos + 500) × 100 / archiveSize, truncated to an int.
    EXPECT_EQ(frontEnd.progress[0], (int)((reader.blockPos + 500) * 100 / stream.archiveSize));
    // With showProgress off, the second read adds no progress report.
    stream.showProgress = false;
    stream.ReadPacked(buffer, 500);
    EXPECT_EQ(frontEnd.progress.size(), 1u);
}

// The memory target grows with the data, never past its limit, and starts empty whatever it held.
TEST_F(PackedStreamTest, MemoryTargetTooSmallDropsTheWriteButCountsIt) {
    GrowArray<uint8_t> room;
    room.Push(42);
    stream.SetUnpackToMemory(&room, 5);
    EXPECT_EQ(room.count, 0);
    const uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    stream.WriteUnpacked(data, 3);
    // The limit is 5. The first write of 3 leaves 2 free, and the write of 10 does not fit, so
    // none of it is stored, not even 2 bytes. It still counts toward unpackedWritten (3 + 10 = 13)
    // and the CRC.
    stream.WriteUnpacked(data, 10);
    EXPECT_EQ(room.count, 3);
    EXPECT_EQ(room[2], 3);
    EXPECT_EQ(stream.memoryRemaining, 2u);
    EXPECT_EQ(stream.unpackedWritten, 13);
    uint32_t crc = Crc32Update(Crc32Update(0xFFFFFFFFu, data, 3), data, 10);
    EXPECT_EQ(stream.unpackedCrc, crc);
}

TEST_F(PackedStreamTest, PieceContinuingInAMissingVolumeFails) {
    Entry e;
    e.flags = ENTRY_CONTINUED_IN_NEXT;
    e.data = Text("first piece");
    OpenEntry(e);
    uint8_t buffer[64];
    // The whole 11-byte piece is read and added to packedCrc before the missing next volume turns
    // the result into -1. The reader stays open afterwards.
    EXPECT_EQ(stream.ReadPacked(buffer, 64), -1);
    EXPECT_TRUE(stream.nextVolumeMissing);
    EXPECT_EQ(stream.packedCrc, Crc32Update(0xFFFFFFFFu, "first piece", 11));
    EXPECT_EQ(frontEnd.errors, std::vector<std::string>{"The required volume is absent"});
    EXPECT_TRUE(reader.IsOpen());
}

TEST_F(PackedStreamTest, DecryptsWholeBlocksOfAnEncryptedEntry) {
    const char* password = "pw";
    const uint8_t salt[8] = {1, 1, 2, 3, 5, 8, 13, 21};
    Bytes plain = Text("twenty bytes of text");
    Bytes packed = plain;
    // Twenty plain bytes are padded with zeros to 32 and encrypted with the same password and
    // salt, and the same false last argument, that SetDecryption gets below.
    packed.resize(32, 0);
    BlockEncryptor encryptor;
    ASSERT_TRUE(SetPasswordEncryptKey(encryptor, password, salt, false));
    EncryptBlocks(encryptor, packed.data(), 32);
    Entry e;
    e.flags = ENTRY_ENCRYPTED | ENTRY_HAS_SALT;
    e.salt = Bytes(salt, salt + 8);
    e.data = packed;
    // An unpSize of 20 makes CopyStored write only the text, not the 12 padding bytes that are
    // decrypted with it.
    e.unpSize = 20;
    e.dataCrc = Crc32Of(plain.data(), 20);
    OpenEntry(e);
    GrowArray<uint8_t> out;
    stream.SetUnpackToMemory(&out, 32);
    stream.SetDecryption(reader.file.unpackVersion, password, reader.file.salt, false);
    EXPECT_EQ(stream.decryptMethod, 29);
    stream.CopyStored(reader.file.unpSize);
    EXPECT_EQ(~stream.unpackedCrc, reader.file.dataCrc);
    EXPECT_EQ(std::string((const char*)out.items, (size_t)out.count), "twenty bytes of text");

    // No password, or a version below 29: decryption stays off.
    stream.SetDecryption(29, "", reader.file.salt, false);
    EXPECT_EQ(stream.decryptMethod, 0);
}

TEST_F(PackedStreamTest, ResetRestoresEveryField) {
    GrowArray<uint8_t> room;
    stream.SetUnpackToMemory(&room, 4);
    stream.packedRemaining = 9;
    stream.showProgress = false;
    stream.testMode = stream.skipUnpackedCrc = stream.continuedInNext = stream.nextVolumeMissing = true;
    // Both CRCs are set to 0 so that Reset's return to 0xFFFFFFFF can be seen.
    stream.unpackedCrc = stream.packedCrc = 0;
    stream.decryptMethod = 36;
    DiskFile destination;
    stream.SetFiles(&reader, &destination);
    stream.Reset();
    EXPECT_FALSE(stream.toMemory);
    EXPECT_EQ(stream.packedRemaining, 0);
    EXPECT_TRUE(stream.showProgress);
    EXPECT_FALSE(stream.testMode || stream.skipUnpackedCrc || stream.continuedInNext || stream.nextVolumeMissing);
    EXPECT_EQ(stream.unpackedCrc, 0xFFFFFFFFu);
    EXPECT_EQ(stream.packedCrc, 0xFFFFFFFFu);
    EXPECT_EQ(stream.decryptMethod, 0);
    EXPECT_EQ(stream.sourceArchive, nullptr);
    EXPECT_EQ(stream.destFile, nullptr);
}

TEST_F(PackedStreamTest, StopRequestEndsTheRunOnceTheStartDelayIsOver) {
    // The block runs in a child process: one PollRun, a 150 ms sleep, then a stop request and a
    // second PollRun. After that the child must exit with code 255.
    EXPECT_EXIT(
        {
            PollRun();
            SleepMs(150);
            gRun.cancelState = CANCEL_REQUESTED;
            PollRun();
        },
        testing::ExitedWithCode(255), "");
}
