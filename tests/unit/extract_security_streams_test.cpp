// Security descriptors and alternate streams stored as sub-blocks. Wine has neither, so the
// checks run here: the descriptor bounds check, the stream applier on a plain file system (the
// stream becomes the file "host:name"), and that POSIX passes both kinds over silently.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "archive/archive_reader.h"
#include "archive_test_blocks.h"
#include "extract/security_streams.h"

using namespace archive_test;

namespace {

Bytes Utf16(const char* text) {
    Bytes b;
    for (const char* p = text; *p != 0; p++)
        Put16(b, (uint8_t)*p);
    return b;
}

// A descriptor of 20 header bytes, then an owner SID with one sub-authority at 20 and a DACL
// of 8 bytes at 32.
Bytes Descriptor() {
    Bytes d = {1, 0, 0x04, 0x80};  // revision 1; control: self-relative, DACL present
    Put32(d, 20);                  // owner
    Put32(d, 0);                   // group
    Put32(d, 0);                   // SACL
    Put32(d, 32);                  // DACL
    Bytes sid = {1, 1, 0, 0, 0, 0, 0, 5};
    Put32(sid, 18);
    Append(d, sid);
    Bytes acl = {2, 0};
    Put16(acl, 8);
    Put16(acl, 0);
    Put16(acl, 0);
    Append(d, acl);
    return d;
}

TEST(SecurityDescriptorCheck, ReferencesMustLieInsideTheData) {
    Bytes good = Descriptor();
    EXPECT_TRUE(SecurityDescriptorFits(good.data(), good.size()));
    EXPECT_FALSE(SecurityDescriptorFits(good.data(), good.size() - 1));  // the DACL is cut
    EXPECT_FALSE(SecurityDescriptorFits(good.data(), 19));
    EXPECT_FALSE(SecurityDescriptorFits(nullptr, 0));

    struct Mutation {
        size_t offset;
        uint8_t value;
    };
    const Mutation broken[] = {
        {3, 0x00},   // absolute form: its references are pointers
        {4, 40},     // owner beyond the end
        {21, 4},     // owner with more sub-authorities than there are bytes
        {8, 0xFF},   // group far beyond
        {12, 37},    // SACL header runs over the end
        {34, 9},     // DACL size larger than what is left
        {34, 4},     // DACL size below its own header
        {19, 0x80},  // DACL offset near 2^32 (no wrap-around)
    };
    for (const Mutation& m : broken) {
        Bytes d = good;
        d[m.offset] = m.value;
        EXPECT_FALSE(SecurityDescriptorFits(d.data(), d.size())) << m.offset;
    }
}

class SecurityStreamsTest : public ArchiveTest {
protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        char pattern[] = "/tmp/zep_security_streams_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        folder = pattern;
        ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
        ASSERT_EQ(0, chdir(folder.c_str()));
    }
    void TearDown() override {
        ASSERT_EQ(0, chdir(previous));
        std::string command = "chmod -R u+w '" + folder + "' && rm -rf '" + folder + "'";
        ASSERT_EQ(0, system(command.c_str()));
        ArchiveTest::TearDown();
    }
    // Opens an archive holding the one sub-block and positions the reader at its data.
    void OpenWithSubBlock(const char* subName, const Bytes& data, const Bytes& subData, bool badCrc = false) {
        Entry sub;
        sub.type = SUB_BLOCK;
        sub.name = Text(subName);
        sub.data = data;
        sub.subData = subData;
        if (badCrc)
            sub.dataCrc = Crc32Of(data.data(), data.size()) ^ 1;
        Bytes bytes = Marker();
        Append(bytes, MainBlock());
        Append(bytes, sub.All());
        archive.reset(new TempArchive(bytes));
        ASSERT_TRUE(reader.OpenArchive(archive->Path(), nullptr));
        ASSERT_GT(reader.ReadBlockHeader(), 0);
        ASSERT_EQ(SUB_BLOCK, reader.currentBlockType);
        reader.Seek(FILE_BEGIN, reader.nextBlockPos - reader.sub.packSize);
    }
    // A read-only host with an old modification time.
    void MakeHost(const char* name) {
        FILE* f = fopen(name, "wb");
        ASSERT_NE(nullptr, f);
        fputs("host", f);
        fclose(f);
        struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(0, utimensat(AT_FDCWD, name, times, 0));
        ASSERT_EQ(0, chmod(name, 0444));
    }
    void ExpectHostUnchanged(const char* name) {
        struct stat info;
        ASSERT_EQ(0, stat(name, &info));
        EXPECT_EQ(1000000000, info.st_mtim.tv_sec);
        EXPECT_EQ(0, info.st_mode & 0222) << "read-only again";
    }
    static bool Exists(const char* name) {
        struct stat info;
        return lstat(name, &info) == 0;
    }
    static std::string Read(const char* name) {
        std::string text;
        FILE* f = fopen(name, "rb");
        if (f == nullptr)
            return "<missing>";
        char buffer[256];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        fclose(f);
        return text;
    }

    std::string folder;
    char previous[1024];
    std::unique_ptr<TempArchive> archive;
    ArchiveReader reader;
};

TEST_F(SecurityStreamsTest, StreamNameCannotClimbOutAndHostIsRestored) {
    MakeHost("a");
    OpenWithSubBlock(SUBHEAD_STREAM, Text("stream data"), Utf16(":..\\..\\evil"));
    RestoreStream(reader, "a", nullptr);
    // A one-letter host is written through ".\a" so that it cannot read as a drive.
    EXPECT_EQ("stream data", Read("a:evil"));
    EXPECT_FALSE(Exists("../evil"));
    ExpectHostUnchanged("a");
    EXPECT_EQ(EXITCODE_DONE, gRun.exitCode);
}

TEST_F(SecurityStreamsTest, DamagedStreamLeavesNothingAndHostIsRestored) {
    MakeHost("host.txt");
    OpenWithSubBlock(SUBHEAD_STREAM, Text("stream data"), Utf16(":s"), true);
    RestoreStream(reader, "host.txt", nullptr);
    EXPECT_FALSE(Exists("host.txt:s"));
    ExpectHostUnchanged("host.txt");
    EXPECT_EQ(EXITCODE_DAMAGED, gRun.exitCode);
}

TEST_F(SecurityStreamsTest, MalformedStreamNamesAreRefused) {
    const Bytes names[] = {Utf16("s"), Bytes(), Bytes(1, ':'), Utf16(std::string(1100, 'x').insert(0, ":").c_str())};
    for (const Bytes& subData : names) {
        gRun.exitCode = EXITCODE_DONE;
        MakeHost("h");
        OpenWithSubBlock(SUBHEAD_STREAM, Text("x"), subData);
        RestoreStream(reader, "h", nullptr);
        EXPECT_EQ(EXITCODE_DAMAGED, gRun.exitCode) << subData.size();
        ASSERT_EQ(0, system("chmod u+w h && rm -f h"));
        reader.Close();
    }
    EXPECT_EQ(0, system("test -z \"$(ls)\""));  // no stream file of any name
}

TEST_F(SecurityStreamsTest, PosixPassesBothKindsOverSilently) {
    MakeHost("h");
    ExtractOptions options;
    options.restoreSecurity = true;
    OpenWithSubBlock(SUBHEAD_STREAM, Text("x"), Utf16(":s"));
    ApplySubBlock(options, reader, "h", nullptr);
    reader.Close();
    OpenWithSubBlock(SUBHEAD_ACL, Descriptor(), Bytes());
    ApplySubBlock(options, reader, "h", nullptr);
    EXPECT_FALSE(Exists("h:s"));
    EXPECT_EQ(EXITCODE_DONE, gRun.exitCode);
    EXPECT_TRUE(frontEnd.errors.empty());
}

TEST_F(SecurityStreamsTest, DescriptorThatCannotBeSetIsAMinorError) {
    MakeHost("h");
    // There is no descriptor to set on POSIX: the failure path of a refused descriptor.
    OpenWithSubBlock(SUBHEAD_ACL, Descriptor(), Bytes());
    RestoreSecurity(reader, "h", nullptr);
    EXPECT_EQ(EXITCODE_MINOR, gRun.exitCode);
    // Unreadable data applies nothing and reports as the reader does.
    reader.Close();
    gRun.exitCode = EXITCODE_DONE;
    OpenWithSubBlock(SUBHEAD_ACL, Descriptor(), Bytes(), true);
    RestoreSecurity(reader, "h", nullptr);
    EXPECT_EQ(EXITCODE_DAMAGED, gRun.exitCode);
}

}  // namespace
