// Files on disk: DiskFile (delete-on-destroy, the registry, seeks, times and attributes),
// folder chains and attributes by name, the folder scan, and the containers. Only the platform
// library: its faults take the default way (run_file_faults_test has them with the run's handler).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "platform/charset.h"
#include "platform/containers.h"
#include "platform/dir_scan.h"
#include "platform/disk_file.h"
#include "platform/fault.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace {


// Uses lstat, so the entry counts as present even when it is a folder or a symbolic link whose
// target is gone. Only the directory entry itself matters here.
bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// Reads in 4096-byte chunks until fread returns 0. A file that cannot be opened yields the text
// "<missing>", so a content comparison fails with a readable value instead of crashing.
std::string ReadWhole(const std::string& path) {
    std::string data;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return "<missing>";
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        data.append(buffer, n);
    fclose(f);
    return data;
}

void WriteWhole(const std::string& path, const std::string& data) {
    // ASSERT_NE inside a void helper only returns from this helper on failure; the calling test
    // goes on and fails later on the contents.
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

// Each test gets its own folder under the gtest temporary folder, named by process id and test
// name, so parallel runs and different tests never share files.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lead-byte table is set up before any test touches names or converts text.
        InitLeadByteTable();
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The trailing slash lets Path() append a bare name directly.
        dir = testing::TempDir() + "zep_platform_" + std::to_string(getpid()) + "_" + info->name() + "/";
        // Mode 0777 is further reduced by the process umask.
        mkdir(dir.c_str(), 0777);
    }
    void TearDown() override {
        // Write permission is restored recursively first. Tests leave a read-only file and a
        // read-only folder behind, and rm -rf cannot remove entries inside a folder that is not
        // writable.
        std::string command = "chmod -R u+w '" + dir + "' 2>/dev/null; rm -rf '" + dir + "'";
        EXPECT_EQ(0, system(command.c_str()));
    }
    std::string Path(const char* name) const { return dir + name; }

    std::string dir;
};

// ---- DiskFile

TEST_F(FilesTest, UnfinishedOutputIsDeletedOnDestroyButOpenedFilesStay) {
    std::string created = Path("created.bin");
    std::string existing = Path("existing.bin");
    std::string closed = Path("closed.bin");
    WriteWhole(existing, "keep me");
    {
        // out is created and written but never closed, so its destructor treats it as an
        // unfinished output and removes the file. in was only opened for reading and done was
        // closed, so both files remain with their contents.
        DiskFile out;
        ASSERT_TRUE(out.CreateOutput(created.c_str()));
        out.Write("partial", 7);
        DiskFile in;
        ASSERT_TRUE(in.OpenExisting(existing.c_str()));
        DiskFile done;
        ASSERT_TRUE(done.CreateOutput(closed.c_str()));
        done.Write("complete", 8);
        EXPECT_TRUE(done.Close());
    }
    EXPECT_FALSE(Exists(created));
    EXPECT_EQ("keep me", ReadWhole(existing));
    EXPECT_EQ("complete", ReadWhole(closed));
}

TEST_F(FilesTest, CloseCountsEveryCallAndOpenFailureLeavesState) {
    DiskFile file;
    // Closing an object that was never opened still succeeds and still increments closeCount, so
    // closeCount counts calls rather than real closes.
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(1u, file.closeCount);
    // A failed open leaves the object closed and its name empty.
    EXPECT_FALSE(file.OpenExisting(Path("missing").c_str()));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_STREQ("", file.name);
    // On a closed object both seek forms report success.
    EXPECT_TRUE(file.TrySeek(FILE_END, -5));
    EXPECT_TRUE(file.Seek(FILE_BEGIN, 10));
    // A folder is not a file.
    EXPECT_FALSE(file.OpenExisting(dir.c_str()));
}

TEST_F(FilesTest, SeeksLengthAndSavedPosition) {
    std::string path = Path("seek.bin");
    WriteWhole(path, std::string(100, 'x'));
    DiskFile file;
    ASSERT_TRUE(file.OpenExisting(path.c_str(), nullptr, true));
    // On the 100-byte file, FILE_END with -10 gives 90; FILE_CURRENT with -30 from 90 gives 60.
    EXPECT_TRUE(file.TrySeek(FILE_END, -10));
    EXPECT_EQ(90, file.Position());
    EXPECT_TRUE(file.TrySeek(FILE_CURRENT, -30));
    EXPECT_EQ(60, file.Position());
    // Asking for the length does not move the position, as the check after it shows.
    EXPECT_EQ(100, file.Length());
    EXPECT_EQ(60, file.Position());
    file.reportErrors = false;
    // From position 60, a move of -61 would land at -1, so TrySeek refuses it.
    EXPECT_FALSE(file.TrySeek(FILE_CURRENT, -61));  // before the start
    EXPECT_FALSE(file.Seek(FILE_BEGIN, -1));

    {
        // SavedPosition puts the position back to 60 when it leaves scope, undoing the seek to 5.
        SavedPosition keep(file);
        file.Seek(FILE_BEGIN, 5);
    }
    EXPECT_EQ(60, file.Position());
    {
        SavedPosition keep(file);
        // Closing and reopening inside the scope gives a fresh handle. The saved 60 is not applied
        // to it.
        file.Close();
        ASSERT_TRUE(file.OpenExisting(path.c_str()));
    }
    EXPECT_EQ(0, file.Position());  // reopened: the saved position is not restored

    uint8_t buffer[200];
    // Read returns the bytes actually read: 100 of the 200 asked for, then 0 at the end. ReadByte
    // at the end returns 0.
    EXPECT_EQ(100, file.Read(buffer, sizeof(buffer)));
    EXPECT_EQ(0, file.Read(buffer, sizeof(buffer)));
    EXPECT_EQ(0, file.ReadByte());
}

TEST_F(FilesTest, ReserveLengthAndCut) {
    std::string path = Path("sized.bin");
    DiskFile file;
    ASSERT_TRUE(file.CreateOutput(path.c_str()));
    // ReserveLength makes the file 5000 bytes long without moving the position.
    file.ReserveLength(5000);
    EXPECT_EQ(0, file.Position());
    EXPECT_EQ(5000, file.Length());
    file.Write("abc", 3);
    file.Write("", 0);
    // Writing "abc" at position 0 leaves the position at 3, so cutting there shrinks the file from
    // 5000 bytes to 3. The zero-length write before it changes nothing.
    EXPECT_TRUE(file.CutAtPosition());
    EXPECT_TRUE(file.Close());
    EXPECT_EQ("abc", ReadWhole(path));
}

TEST_F(FilesTest, BackslashNamesAndWideNamesReachTheRightFile) {
    ASSERT_EQ(0, mkdir(Path("sub").c_str(), 0777));
    // The backslash in the narrow name acts as a folder separator, so the file lands in sub/a.txt.
    std::string narrow = dir + "sub\\a.txt";
    DiskFile file;
    ASSERT_TRUE(file.CreateOutput(narrow.c_str()));
    file.Write("A", 1);
    file.Close();
    EXPECT_EQ("A", ReadWhole(Path("sub/a.txt")));

    // The wide name wins; the narrow name is filled from it when only the wide one is given.
    std::string wideTarget = dir + "\xC3\xA9t\xC3\xA9.txt";
    wchar16 wide[PATH_BUFFER_SIZE];
    ASSERT_TRUE(AnsiToWide(wideTarget.c_str(), wide, PATH_BUFFER_SIZE));
    DiskFile unicode;
    // Only the wide name is given. The narrow name is filled from it and matches the original
    // UTF-8 text byte for byte.
    ASSERT_TRUE(unicode.CreateOutput(nullptr, wide));
    EXPECT_STREQ(wideTarget.c_str(), unicode.name);
    unicode.Write("U", 1);
    unicode.Close();
    EXPECT_EQ("U", ReadWhole(wideTarget));
    // The narrow name "ignored" names no file; the wide name still finds and deletes the target,
    // showing the wide name takes precedence.
    EXPECT_TRUE(DeleteByName("ignored", wide));
    EXPECT_FALSE(Exists(wideTarget));
}

TEST_F(FilesTest, RegistryClosesAllAndDeletesUnfinishedOutputs) {
    std::string output = Path("unfinished.bin");
    std::string input = Path("input.bin");
    WriteWhole(input, "in");
    DiskFile out;
    DiskFile in;
    ASSERT_TRUE(out.CreateOutput(output.c_str()));
    ASSERT_TRUE(in.OpenExisting(input.c_str()));
    // Every registered file is closed. The unfinished output is deleted and the input kept, and
    // afterwards every registry slot is nullptr.
    EXPECT_TRUE(CloseAllRegistered());
    EXPECT_FALSE(out.IsOpen());
    EXPECT_FALSE(in.IsOpen());
    EXPECT_FALSE(Exists(output));
    EXPECT_TRUE(Exists(input));
    for (DiskFile* slot : gOpenFileRegistry.slots)
        EXPECT_EQ(nullptr, slot);
}

TEST_F(FilesTest, FilesBeyondTheRegistryWorkButAreNotClosedByCloseAll) {
    std::string path = Path("many.bin");
    WriteWhole(path, "m");
    // One more file than there are registry slots. Every open still succeeds.
    static DiskFile files[OPEN_FILE_SLOTS + 1];
    for (DiskFile& f : files)
        ASSERT_TRUE(f.OpenExisting(path.c_str()));
    // The file beyond the slots reads normally.
    EXPECT_EQ('m', files[OPEN_FILE_SLOTS].ReadByte());
    EXPECT_TRUE(CloseAllRegistered());
    // CloseAllRegistered closes the registered files but leaves the unregistered last one open, so
    // the test closes it itself.
    EXPECT_FALSE(files[OPEN_FILE_SLOTS - 1].IsOpen());
    EXPECT_TRUE(files[OPEN_FILE_SLOTS].IsOpen());
    files[OPEN_FILE_SLOTS].Close();
}

TEST_F(FilesTest, TimesAndAttributesOfFiles) {
    std::string path = Path("timed.bin");
    DiskFile file;
    ASSERT_TRUE(file.CreateOutput(path.c_str()));
    file.Write("t", 1);
    FileDateTime modified = {};
    FromDosTime(modified, ToDosTime(FileDateTime{2011, 3, 4, 5, 6, 8, 0, 0, 0}));
    modified.subSecond = 1234567;
    FileDateTime none = {};
    // The modified time is applied, a zeroed time is given for the second argument, and nullptr
    // for the third.
    ASSERT_TRUE(file.ApplyTimes(&modified, &none, nullptr));
    file.Close();
    // Attributes are applied after Close, with the object no longer holding the file open.
    ASSERT_TRUE(file.ApplyAttributes(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));

    FoundEntry entry;
    ASSERT_TRUE(FindOne(path.c_str(), nullptr, entry));
    // The scan reports back the time that was applied, and its DOS form equals the one computed
    // from it.
    EXPECT_TRUE(SameTime(modified, entry.modified));
    EXPECT_EQ(ToDosTime(modified), entry.dosTime);
    EXPECT_EQ(1u, entry.size);
    EXPECT_FALSE(entry.isFolder);
    EXPECT_EQ(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, entry.attributes);
    // After the reset only the archive attribute remains.
    EXPECT_TRUE(ResetAttributes(path.c_str(), nullptr));
    EXPECT_EQ((uint32_t)FILE_ATTRIBUTE_ARCHIVE, ReadAttributes(path.c_str(), nullptr));
    // A missing file yields INVALID_FILE_ATTRIBUTES, and IsFolderAttribute treats that value as
    // not a folder.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ReadAttributes(Path("missing").c_str(), nullptr));
    EXPECT_FALSE(IsFolderAttribute(INVALID_FILE_ATTRIBUTES));
}

TEST_F(FilesTest, DevicesAndPipes) {
    DiskFile device;
    // /dev/null is a character device, so it reports as character-or-pipe, while a regular file
    // does not.
    ASSERT_TRUE(device.OpenExisting("/dev/null"));
    EXPECT_TRUE(device.IsCharacterOrPipe());
    DiskFile plain;
    std::string path = Path("plain.bin");
    ASSERT_TRUE(plain.CreateOutput(path.c_str()));
    EXPECT_FALSE(plain.IsCharacterOrPipe());
}

// ---- folders and names

TEST_F(FilesTest, FolderChainCreatesEveryLevel) {
    // The chain mixes backslashes and forward slashes; every level, a, b and c, is created.
    std::string chain = dir + "a\\b/c\\";
    EXPECT_FALSE(CreateFolderChain(chain.c_str(), nullptr, false));  // the leading folders exist
    EXPECT_TRUE(IsFolderAttribute(ReadAttributes(Path("a/b/c").c_str(), nullptr)));

    std::string file = dir + "x/y/file.txt";
    // With the last argument true, the final component is taken as a file name: folders x and y
    // are made, but no file.
    CreateFolderChain(file.c_str(), nullptr, true);
    EXPECT_TRUE(PathExists(Path("x/y").c_str(), nullptr));
    EXPECT_FALSE(PathExists(file.c_str(), nullptr));

    // CreateFolder returns 0 when it creates the folder, 1 when it already exists and 2 when its
    // parent is missing, as these three calls show.
    EXPECT_EQ(0, CreateFolder(Path("new").c_str(), nullptr, FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(1, CreateFolder(Path("new").c_str(), nullptr, 0));
    EXPECT_EQ(2, CreateFolder(Path("gone/new").c_str(), nullptr, 0));
    // A read-only folder must still take the files extracted into it.
    DiskFile inside;
    EXPECT_TRUE(inside.CreateOutput(Path("new/f").c_str()));
}

TEST_F(FilesTest, FolderScan) {
    WriteWhole(Path("one.txt"), "1");
    WriteWhole(Path("two.TXT"), "22");
    WriteWhole(Path("three.bin"), "333");
    WriteWhole(Path("\xC3\xA9.txt"), "e");
    mkdir(Path("sub.txt").c_str(), 0777);

    FolderScanner scanner;
    std::string pattern = dir + "*.txt";
    // The pattern matches two.TXT despite the case difference and includes the folder sub.txt, but
    // not three.bin.
    scanner.SetPattern(pattern.c_str());
    std::set<std::string> names;
    FoundEntry entry;
    while (scanner.NextEntry(entry)) {
        // entry.name holds the full path including the scanned folder, not just the name.
        std::string name = entry.name;
        EXPECT_EQ(dir, name.substr(0, dir.size()));
        names.insert(name.substr(dir.size()));
        // wideName is left empty exactly when the name is plain ASCII.
        EXPECT_EQ(IsPlainAscii(entry.name), entry.wideName[0] == 0) << name;
        EXPECT_EQ(name == dir + "sub.txt", entry.isFolder) << name;
    }
    EXPECT_EQ((std::set<std::string>{"one.txt", "two.TXT", "\xC3\xA9.txt", "sub.txt"}), names);

    names.clear();
    // The five entries created are listed; "." and ".." are never reported.
    scanner.SetPattern((dir + "*").c_str());
    while (scanner.NextEntry(entry))
        names.insert(NamePart(entry.name));
    EXPECT_EQ(5u, names.size());
    EXPECT_EQ(0u, names.count("."));
    EXPECT_EQ(0u, names.count(".."));

    scanner.SetPattern((dir + "*.none").c_str());
    EXPECT_FALSE(scanner.NextEntry(entry));
    FolderScanner empty;
    // A scanner with no pattern set returns nothing.
    EXPECT_FALSE(empty.NextEntry(entry));
    // FindOne given a wildcard pattern returns false, even though matching files exist.
    EXPECT_FALSE(FindOne((dir + "*.txt").c_str(), nullptr, entry));
    EXPECT_FALSE(FindOne(Path("missing").c_str(), nullptr, entry));
    ASSERT_TRUE(FindOne(Path("sub.txt").c_str(), nullptr, entry));
    EXPECT_TRUE(entry.isFolder);
}

TEST_F(FilesTest, SystemCalls) {
    char buffer[PATH_BUFFER_SIZE];
    ASSERT_TRUE(ModuleFileName(buffer, sizeof(buffer)));
    // NamePart of the module path gives the test executable's name.
    EXPECT_STREQ("unit_platform_files", NamePart(buffer));
    EXPECT_TRUE(SetEnvironmentVar("ZEP_PLATFORM_TEST", "v1"));
    EXPECT_TRUE(GetEnvironmentVar("ZEP_PLATFORM_TEST", buffer, sizeof(buffer)));
    EXPECT_STREQ("v1", buffer);
    // A 2-byte buffer cannot hold "v1" plus its terminator, so the read fails.
    EXPECT_FALSE(GetEnvironmentVar("ZEP_PLATFORM_TEST", buffer, 2));
    ASSERT_TRUE(TempFolderPath(buffer, sizeof(buffer)));
    EXPECT_EQ('/', buffer[strlen(buffer) - 1]);
    EXPECT_EQ(0, NtMajorVersion());

    WriteWhole(Path("from"), "f");
    WriteWhole(Path("to"), "t");
    // MoveByName refuses to replace an existing target and leaves SYSTEM_ERROR_ALREADY_EXISTS as
    // the last error.
    EXPECT_FALSE(MoveByName(Path("from").c_str(), Path("to").c_str()));
    EXPECT_EQ(SYSTEM_ERROR_ALREADY_EXISTS, LastSystemError());
    EXPECT_TRUE(MoveByName(Path("from").c_str(), Path("moved").c_str()));

    char saved[PATH_BUFFER_SIZE];
    // The current folder is saved here and restored below so later tests are not run from inside
    // the fixture folder, which TearDown removes.
    ASSERT_TRUE(GetCurrentFolder(saved, sizeof(saved)));
    ASSERT_TRUE(SetCurrentFolder(dir.c_str()));
    // The relative path is resolved against the current folder: "." is dropped and "b/.." cancels,
    // giving a/c.
    ExpandFullPath("a/./b/../c", buffer);
    std::string expected = dir + "a/c";
    char real[PATH_BUFFER_SIZE];
    // The expected value is built from realpath because the current folder the system reports has
    // symbolic links resolved, while the temporary folder path may contain one.
    ASSERT_NE(nullptr, realpath(dir.c_str(), real));
    EXPECT_EQ(std::string(real) + "/a/c", buffer);
    ASSERT_TRUE(SetCurrentFolder(saved));
    // ".." at the root stays at the root, and the trailing slash is kept: /x/../../y/ becomes /y/.
    ExpandFullPath("/x/../../y/", buffer);
    EXPECT_STREQ("/y/", buffer);
}

// ---- containers

TEST(ContainersTest, GrowArrayGrowsByAQuarterPlus32) {
    GrowArray<int32_t> array;
    // Adding zero items allocates nothing.
    array.AddItems(0);
    EXPECT_EQ(nullptr, array.items);
    // Capacity grows by a quarter plus 32: 0 becomes 32, then 32 + 8 + 32 = 72, then 72 + 18 + 32
    // = 122.
    const int32_t expected[] = {32, 72, 122};
    int step = 0;
    int32_t lastCapacity = 0;
    for (int32_t i = 0; i < 122; i++) {
        array.Push(i);
        if (array.capacity != lastCapacity) {
            ASSERT_LT(step, 3);
            EXPECT_EQ(expected[step++], array.capacity);
            lastCapacity = array.capacity;
        }
    }
    EXPECT_EQ(121, array[121]);
    int32_t* block = array.items;
    // Shrinking the count to 10 and growing it back to 122 keeps the same block and the old values
    // in it.
    array.SetCount(10);
    array.SetCount(122);
    EXPECT_EQ(block, array.items);
    EXPECT_EQ(121, array[121]);
    // From count 122 and capacity 122, adding 1000 items asks for exactly 1122 rather than the
    // step size of 122 + 30 + 32 = 184.
    array.AddItems(1000);  // one large request is met exactly
    EXPECT_EQ(1122, array.capacity);

    GrowArray<int32_t> copy;
    // CopyFrom takes the count and the values, as the checks of 1122 and copy[57] show.
    copy.CopyFrom(array);
    EXPECT_EQ(1122, copy.count);
    EXPECT_EQ(57, copy[57]);
    // Clear frees the block, leaving count 0 and items nullptr.
    copy.Clear();
    EXPECT_EQ(0, copy.count);
    EXPECT_EQ(nullptr, copy.items);
}

TEST(ContainersTest, StringListWithWideTwins) {
    StringList list;
    // The returned values 0, 2 and 4 step by each one-character string plus its terminator.
    EXPECT_EQ(0, list.AddString("a", u"A"));
    EXPECT_EQ(2, list.AddString("b"));
    EXPECT_EQ(4, list.AddString("c", u"C"));
    EXPECT_EQ(3, list.Count());
    for (int pass = 0; pass < 2; pass++) {
        const char* narrow;
        const wchar16* wide;
        ASSERT_TRUE(list.NextString(&narrow, &wide));
        EXPECT_STREQ("a", narrow);
        EXPECT_EQ(u"A", std::u16string(wide));
        ASSERT_TRUE(list.NextString(&narrow, &wide));
        EXPECT_STREQ("b", narrow);
        // A string added without a wide twin gives nullptr for the wide side.
        EXPECT_EQ(nullptr, wide);
        char text[8];
        wchar16 wideText[8];
        // NextStringCopy copies both forms into the caller's 8-element buffers.
        ASSERT_TRUE(list.NextStringCopy(text, wideText, 8));
        EXPECT_STREQ("c", text);
        EXPECT_EQ(u"C", std::u16string(wideText));
        // Past the last string, NextString returns false and sets the narrow pointer to nullptr.
        EXPECT_FALSE(list.NextString(&narrow, &wide));
        EXPECT_EQ(nullptr, narrow);
        // Rewind restarts the walk, so the second pass sees the same three strings.
        list.Rewind();
    }
    // Reset empties the list, so the count is 0 and nothing is returned.
    list.Reset();
    EXPECT_EQ(0, list.Count());
    const char* narrow;
    EXPECT_FALSE(list.NextString(&narrow));
}

TEST(ContainersTest, OutOfMemoryEndsTheRunWithCodeEight) {
    // A count beyond what the array can index is refused before anything is allocated.
    GrowArray<uint8_t> array;
    // One item is added first, so asking for INT32_MAX more would need a count of INT32_MAX + 1,
    // which an int32 count cannot hold.
    array.AddItems(1);
    EXPECT_EXIT(array.AddItems(INT32_MAX), ::testing::ExitedWithCode(EXITCODE_NO_MEMORY), "");
}

}  // namespace
