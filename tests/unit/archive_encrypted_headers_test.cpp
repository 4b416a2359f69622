// Archives whose headers are encrypted: the password from the options or asked for once,
// salt and padding between a header and its data, the zero-tail exception of the end block,
// a wrong or refused password, and the hashing mode of version 36.
#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_reader.h"
#include "archive_test_blocks.h"

using namespace archive_test;

namespace {

class EncryptedHeadersTest : public ArchiveTest {};

}  // namespace

namespace {

const char PASSWORD[] = "secret";
const uint8_t SALT[8] = {9, 8, 7, 6, 5, 4, 3, 2};

Bytes EncryptedArchive(const char* password, int version, bool zeroTailEnd) {
    Bytes archive = Marker();
    Append(archive, MainBlock(MAIN_HEADERS_ENCRYPTED, version >= 36 ? version : -1));
    Entry e;
    e.name = Text("hidden.txt");
    e.data = Text("0123456789abcdef");
    Append(archive, EncryptedHeader(e.Header(), password, SALT, version >= 36));
    Append(archive, e.data);
    if (zeroTailEnd) {
        // Two cipher units, so that zeroing the stored tail leaves the first one intact.
        Bytes end = Block(END_BLOCK, END_ZERO_TAIL_OK, Bytes(16, 0));
        end[0] ^= 0xFF;  // fails its check; the stored tail must save it
        Bytes stored = EncryptedHeader(end, password, SALT, version >= 36);
        for (size_t i = stored.size() - 7; i < stored.size(); i++)
            stored[i] = 0;
        Append(archive, stored);
    } else {
        Append(archive, EncryptedHeader(EndBlock(), password, SALT, version >= 36));
    }
    return archive;
}

}  // namespace

TEST_F(EncryptedHeadersTest, EncryptedHeadersWithThePasswordFromTheOptions) {
    TempArchive file(EncryptedArchive(PASSWORD, 29, false));
    ExtractOptions options;
    strcpy(options.password, PASSWORD);
    ArchiveReader reader(&options);
    ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
    EXPECT_TRUE(reader.headersEncrypted);
    EXPECT_EQ(frontEnd.passwordQuestions, 0);
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_STREQ(reader.file.name, "hidden.txt");
    // Salt and padding lie between this header and its data.
    EXPECT_EQ(reader.nextBlockPos - reader.file.packSize, reader.blockPos + 8 + 48);
    reader.Seek(FILE_BEGIN, reader.nextBlockPos - reader.file.packSize);
    char data[17] = {};
    reader.Read(data, 16);
    EXPECT_STREQ(data, "0123456789abcdef");
    reader.SkipToNextBlock();
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_EQ(reader.currentBlockType, END_BLOCK);
    EXPECT_TRUE(frontEnd.errors.empty());
}

TEST_F(EncryptedHeadersTest, EncryptedHeadersAskForThePasswordDuringTheCommentScan) {
    TempArchive file(EncryptedArchive(PASSWORD, 29, true));
    frontEnd.password = PASSWORD;
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
    EXPECT_EQ(frontEnd.passwordQuestions, 1);
    EXPECT_EQ(frontEnd.lastPasswordKind, PASSWORD_ARCHIVE);
    EXPECT_STREQ(reader.options->password, PASSWORD);
    EXPECT_GT(reader.FindBlockOfType(END_BLOCK), 0);  // accepted through its zero tail
    EXPECT_EQ(frontEnd.passwordQuestions, 1);
    EXPECT_TRUE(frontEnd.errors.empty());
    EXPECT_EQ(gRun.exitCode, 0);
}

TEST_F(EncryptedHeadersTest, WrongPasswordClosesTheArchive) {
    TempArchive file(EncryptedArchive(PASSWORD, 29, false));
    ExtractOptions options;
    strcpy(options.password, "wrong");
    ArchiveReader reader(&options);
    ASSERT_TRUE(reader.OpenExisting(file.Path()));
    EXPECT_TRUE(reader.CheckArchive(true));  // the failure shows in the closed file
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_TRUE(reader.brokenHeader);
    EXPECT_EQ(gRun.exitCode, 3);
    EXPECT_EQ(frontEnd.errors, std::vector<std::string>{"CRC failed in the encrypted file " +
                                                        std::string(file.Path()) + " (wrong password ?)"});
    EXPECT_EQ(reader.ReadBlockHeader(), 0);
}

TEST_F(EncryptedHeadersTest, EncryptionVersion36KeepsTheHashInput) {
    // A password long enough for the two hashing modes to give different keys.
    const char* longPassword = "a password well over thirty-two characters long";
    Bytes archive = Marker();
    Append(archive, MainBlock(MAIN_HEADERS_ENCRYPTED, 36));
    Entry e;
    e.name = Text("v36.txt");
    Append(archive, EncryptedHeader(e.Header(), longPassword, SALT, true));
    TempArchive file(archive);
    ExtractOptions options;
    strcpy(options.password, longPassword);
    ArchiveReader reader(&options);
    ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_STREQ(reader.file.name, "v36.txt");
}

TEST_F(EncryptedHeadersTest, RefusedPasswordEndsTheRun) {
    TempArchive file(EncryptedArchive(PASSWORD, 29, false));
    EXPECT_EXIT(
        {
            SetFrontEnd(&frontEnd);
            ArchiveReader reader;
            reader.OpenArchive(file.Path(), nullptr);
        },
        testing::ExitedWithCode(255), "");
}
