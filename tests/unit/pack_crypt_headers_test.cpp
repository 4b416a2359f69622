// Archives written with encrypted headers (and encrypted entries) read back through the
// archive reader: every block after the main header sealed with its own salt, the file
// header re-sealed with its final sizes, the end block accepted, a wrong password refused.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_reader.h"
#include "archive/comment.h"
#include "archive_test_blocks.h"
#include "crypt/key_setup.h"
#include "pack/archive_writer.h"
#include "pack/crypt_entry_encoder.h"
#include "pack/crypt_headers.h"
#include "pack/method_choice.h"
#include "platform/crc32.h"

using namespace archive_test;

namespace {

const char PASSWORD[] = "secret";
const char FILE_NAME[] = "inside\\hidden-name.txt";
const char DIR_NAME[] = "inside";
const char SCRIPT[] = "Title=hidden title";

class CryptHeadersTest : public ArchiveTest {};

// Comment, folder, one encrypted stored file and the end block, headers sealed.
Bytes SealedArchive(uint8_t version, const Bytes& content, Bytes* entrySalt) {
    MemorySink sink;
    ArchiveWriter writer(sink);
    HeaderCipher cipher(PASSWORD, version >= UNPACK_VERSION_36);
    writer.SetHeaderCipher(&cipher, version);
    // The stored method only passes the content through, so the packed size is the content rounded
    // up to whole cipher blocks by the encrypting wrapper.
    EncryptingEncoder encoder(CreateEncoder(CHOICE_STORE, DEFAULT_PACK_LEVEL), PASSWORD, version);
    PackEntryInfo dir, file;
    dir.name = DIR_NAME;
    file.name = FILE_NAME;
    EXPECT_TRUE(writer.WriteStart(0));
    EXPECT_TRUE(writer.WriteComment((const uint8_t*)SCRIPT, strlen(SCRIPT)));
    EXPECT_TRUE(writer.AddDirectory(dir));
    // BeginEntry must come before BeginFile, because that is what makes the salt that the file
    // header carries.
    EXPECT_TRUE(encoder.BeginEntry(false));
    // The salt is kept here so the read-back test can compare it with the salt found in the entry
    // header.
    entrySalt->assign(encoder.EntrySalt(), encoder.EntrySalt() + ENTRY_SALT_SIZE);
    EXPECT_TRUE(writer.BeginFile(file, content.size(), encoder.Method(), encoder.UnpackVersion(), false,
                                 encoder.EntrySalt()));
    // The writer itself is the PackedSink, so the encrypted data goes straight into the archive
    // after the file header.
    EXPECT_TRUE(encoder.Encode(content.data(), content.size(), writer));
    EXPECT_TRUE(encoder.FinishEntry(writer));
    // The CRC is taken over the plain content, not the cipher bytes, which is what the read-back
    // check on dataCrc expects.
    EXPECT_TRUE(writer.EndFile(content.size(), Crc32Of(content.data(), content.size())));
    EXPECT_TRUE(writer.WriteEnd());
    return sink.bytes;
}

// Plain byte search for the needle's characters, without its terminating NUL.
bool Contains(const Bytes& haystack, const char* needle) {
    return std::search(haystack.begin(), haystack.end(), needle, needle + strlen(needle)) != haystack.end();
}

}  // namespace

TEST_F(CryptHeadersTest, SealedArchiveReadsBackWithThePassword) {
    for (uint8_t version : {UNPACK_VERSION_29, UNPACK_VERSION_36}) {
        SCOPED_TRACE(testing::Message() << "version " << (int)version);
        Bytes content(1000);
        for (size_t i = 0; i < content.size(); i++)
            content[i] = (uint8_t)(i % 251);
        Bytes salt;
        Bytes archive = SealedArchive(version, content, &salt);
        // Nothing readable is left outside the main header.
        EXPECT_FALSE(Contains(archive, "hidden"));
        EXPECT_FALSE(Contains(archive, "CMT"));

        TempArchive file(archive);
        ExtractOptions options;
        strcpy(options.password, PASSWORD);
        ArchiveReader reader(&options);
        ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
        EXPECT_TRUE(reader.headersEncrypted);
        EXPECT_TRUE(reader.hasComment);
        EXPECT_EQ(reader.main.encryptionVersion, version);
        // The main header is the longer form that holds the encryption version read back above.
        EXPECT_EQ(reader.main.headSize, MAIN_HEADER_SIZE_WITH_VERSION);

        ASSERT_GT(reader.ReadBlockHeader(), 0);
        EXPECT_EQ(reader.currentBlockType, SUB_BLOCK);
        EXPECT_STREQ(reader.sub.name, SUBHEAD_COMMENT);
        // The script is hidden as well, and the comment reader decrypts it.
        EXPECT_TRUE(reader.sub.HasFlag(ENTRY_ENCRYPTED));
        GrowArray<uint8_t> text;
        // DecodeCommentText returns the length of the decrypted text, here the 18 bytes of SCRIPT.
        ASSERT_EQ(DecodeCommentText(reader, text), (int32_t)strlen(SCRIPT));
        EXPECT_EQ(0, memcmp(&text[0], SCRIPT, strlen(SCRIPT)));
        reader.SkipToNextBlock();
        ASSERT_GT(reader.ReadBlockHeader(), 0);
        EXPECT_TRUE(reader.IsDirectory());
        EXPECT_STREQ(reader.file.name, DIR_NAME);
        reader.SkipToNextBlock();

        ASSERT_GT(reader.ReadBlockHeader(), 0);
        const EntryHeader& entry = reader.file;
        EXPECT_STREQ(entry.name, FILE_NAME);
        EXPECT_TRUE(entry.HasFlag(ENTRY_ENCRYPTED));
        EXPECT_TRUE(entry.HasFlag(ENTRY_HAS_SALT));
        EXPECT_EQ(Bytes(entry.salt, entry.salt + ENTRY_SALT_SIZE), salt);
        EXPECT_EQ(entry.unpackVersion, version);
        EXPECT_EQ(entry.unpSize, 1000);
        // 1000 bytes rounded up to 16-byte blocks: 63 blocks, 1008 bytes, of which the last 8 are
        // padding.
        EXPECT_EQ(entry.packSize, 1008);  // whole cipher blocks
        // The data lies right after the padded header and decrypts with the entry's salt.
        Bytes data((size_t)entry.packSize);
        // The entry's data occupies the packSize bytes that end where the next block starts.
        reader.Seek(FILE_BEGIN, reader.nextBlockPos - entry.packSize);
        ASSERT_EQ(reader.Read(data.data(), (int32_t)data.size()), (int32_t)data.size());
        BlockDecryptor decryptor;
        SetPasswordKey(decryptor, PASSWORD, entry.salt, version >= UNPACK_VERSION_36, false);
        DecryptBlocks(decryptor, data.data(), (int32_t)data.size());
        EXPECT_TRUE(std::equal(content.begin(), content.end(), data.begin()));
        // Standard CRC-32, started at all ones and inverted at the end, over only the first
        // content.size() decrypted bytes, so the padding is left out.
        EXPECT_EQ(~Crc32Update(0xFFFFFFFFu, data.data(), content.size()), entry.dataCrc);
        reader.SkipToNextBlock();

        ASSERT_GT(reader.ReadBlockHeader(), 0);
        EXPECT_EQ(reader.currentBlockType, END_BLOCK);
        // The end block is last: its next position is exactly the archive's end.
        EXPECT_EQ(reader.nextBlockPos, (int64_t)archive.size());
        reader.SkipToNextBlock();
        EXPECT_EQ(reader.ReadBlockHeader(), 0);
        EXPECT_FALSE(reader.brokenHeader);
        EXPECT_TRUE(frontEnd.errors.empty());
        EXPECT_EQ(gRun.exitCode, EXITCODE_DONE);
    }
}

TEST_F(CryptHeadersTest, WrongPasswordFailsTheFirstSealedHeader) {
    Bytes salt;
    TempArchive file(SealedArchive(UNPACK_VERSION_29, Bytes(20, 'x'), &salt));
    ExtractOptions options;
    strcpy(options.password, "not the secret");
    ArchiveReader reader(&options);
    // The return value is not used; the outcome is read from IsOpen, brokenHeader and the reported
    // errors.
    reader.OpenArchive(file.Path(), nullptr);
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_TRUE(reader.brokenHeader);
    EXPECT_EQ(gRun.exitCode, EXITCODE_DAMAGED);
    ASSERT_EQ(frontEnd.errors.size(), 1u);
    EXPECT_NE(frontEnd.errors[0].find("CRC failed in the encrypted file"), std::string::npos);
}

TEST(CryptSealTest, SealedSizeAndSaltReuse) {
    HeaderCipher cipher(PASSWORD, false);
    // A header buffer of BLOCK_HEADER_SIZE + 10 bytes, marked as an end block, whose size field
    // holds its own length.
    uint8_t header[BLOCK_HEADER_SIZE + 10] = {0x12, 0x34, END_BLOCK, 0, 0, (uint8_t)sizeof header, 0};
    uint8_t salt[HEADER_SALT_SIZE];
    uint8_t first[MAX_SEALED_HEADER_SIZE], again[MAX_SEALED_HEADER_SIZE];
    // With true a fresh salt is made and written to salt; the output is that salt followed by the
    // header encrypted and padded, here 8 + 32 bytes.
    ASSERT_EQ(cipher.Seal(header, sizeof header, salt, true, first), 8u + 32u);
    EXPECT_EQ(0, memcmp(first, salt, HEADER_SALT_SIZE));
    // The same salt again gives the same stored bytes; a fresh one does not.
    ASSERT_EQ(cipher.Seal(header, sizeof header, salt, false, again), 40u);
    EXPECT_EQ(0, memcmp(first, again, 40));
    ASSERT_EQ(cipher.Seal(header, sizeof header, salt, true, again), 40u);
    EXPECT_NE(0, memcmp(first, again, 40));
    // Input shorter than a block header is refused with a size of 0.
    EXPECT_EQ(cipher.Seal(header, BLOCK_HEADER_SIZE - 1, salt, true, again), 0u);
    // 8 bytes of salt plus the header rounded up to whole 16-byte blocks: 16 gives 8 + 16 = 24,
    // and 17 gives 8 + 32 = 40.
    EXPECT_EQ(SealedHeaderSize(16), 24u);
    EXPECT_EQ(SealedHeaderSize(17), 40u);
}
