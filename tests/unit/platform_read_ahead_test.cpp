// Reading files ahead on a second thread: every listed file comes back whole and in order, or
// is left to the caller (too large, grown, gone, not a file); the bytes held stay within the
// budget; taking out of order or stopping early neither hangs nor leaks.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/memory_files.h"
#include "platform/read_ahead.h"

namespace {

class ReadAheadTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = testing::TempDir() + "zep_read_ahead_" + std::to_string(getpid()) + "_" + info->name() + "/";
        mkdir(dir.c_str(), 0777);
    }
    void TearDown() override {
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(0, system(command.c_str()));
    }
    // Writes a file of size bytes (a pattern that depends on seed) and returns its path.
    std::string Write(const std::string& name, size_t size, int seed) {
        std::string path = dir + name;
        std::string bytes = Bytes(size, seed);
        FILE* f = fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        return path;
    }
    static std::string Bytes(size_t size, int seed) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; i++)
            bytes[i] = (char)((i * 31 + (size_t)seed * 7) & 0xFF);
        return bytes;
    }
    static std::string Taken(const ReadAheadTaken& taken) {
        return std::string(reinterpret_cast<const char*>(taken.data), taken.size);
    }

    std::string dir;
};

TEST_F(ReadAheadTest, ListedFilesComeBackWholeOrAreLeftToTheCaller) {
    const size_t LARGEST = 4096;
    struct Case {
        const char* name;
        size_t listed;      // the size in the list
        size_t onDisk;      // what is there when it is read; 0 with missing
        bool missing;
        bool notAFile;      // listed without a name
        bool expectRead;
    };
    const Case cases[] = {
        {"empty", 0, 0, false, false, true},
        {"small", 10, 10, false, false, true},
        {"at the limit", LARGEST, LARGEST, false, false, true},
        {"too large", LARGEST + 1, LARGEST + 1, false, false, false},
        {"a folder", 0, 0, false, true, false},
        {"gone", 100, 0, true, false, false},
        {"grown", 10, 3000, false, false, false},
        {"grown by one byte", 10, 11, false, false, false},
        {"shrunk", 3000, 100, false, false, true},
    };
    const size_t count = sizeof(cases) / sizeof(cases[0]);
    std::vector<std::string> paths(count);
    std::vector<ReadAheadFile> list(count);
    for (size_t i = 0; i < count; i++) {
        const Case& c = cases[i];
        paths[i] = c.missing ? dir + "missing" : Write(c.name, c.onDisk, (int)i);
        list[i].name = c.notAFile ? nullptr : paths[i].c_str();
        list[i].wideName = nullptr;
        list[i].size = c.listed;
    }
    FileReadAhead reader;
    ASSERT_TRUE(reader.Start(list.data(), list.size(), LARGEST, 1 << 20));
    for (size_t i = 0; i < count; i++) {
        SCOPED_TRACE(cases[i].name);
        ReadAheadTaken taken = reader.Take(i);
        if (cases[i].expectRead) {
            ASSERT_EQ(taken.result, READ_AHEAD_READ);
            EXPECT_EQ(Taken(taken), Bytes(cases[i].onDisk, (int)i));
        } else {
            EXPECT_EQ(taken.result, READ_AHEAD_NOT_READ);
            EXPECT_EQ(taken.data, nullptr);
        }
        free(taken.data);
    }
    // Past the end of the list there is nothing to wait for.
    EXPECT_EQ(reader.Take(count).result, READ_AHEAD_NOT_READ);
}

TEST_F(ReadAheadTest, EveryFileArrivesWithinTheBudgetAndTheSlots) {
    // A budget of one byte lets one file be held at a time; many empty files fill every slot
    // before the budget matters.
    struct Case {
        const char* what;
        size_t files;
        size_t largestFile;
        size_t budget;
    };
    const Case cases[] = {
        {"one at a time", 200, 2000, 1},
        {"a few at a time", 300, 2000, 8000},
        {"empty files beyond the slots", 1000, 0, 1 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> paths(c.files);
        std::vector<size_t> sizes(c.files);
        std::vector<ReadAheadFile> list(c.files);
        for (size_t i = 0; i < c.files; i++) {
            sizes[i] = c.largestFile == 0 ? 0 : (i * 7919) % (c.largestFile + 1);
            paths[i] = Write(std::string(c.what).substr(0, 3) + std::to_string(i), sizes[i], (int)i);
            list[i] = {paths[i].c_str(), nullptr, sizes[i]};
        }
        FileReadAhead reader;
        ASSERT_TRUE(reader.Start(list.data(), list.size(), 1 << 20, c.budget));
        for (size_t i = 0; i < c.files; i++) {
            ReadAheadTaken taken = reader.Take(i);
            ASSERT_EQ(taken.result, READ_AHEAD_READ) << i;
            ASSERT_EQ(Taken(taken), Bytes(sizes[i], (int)i)) << i;
            free(taken.data);
        }
        // What is held only goes past the budget by the one file that did not fit beside it.
        EXPECT_LE(reader.MostHeld(), c.budget + c.largestFile);
    }
}

TEST_F(ReadAheadTest, PassingOverFilesAndStoppingEarlyNeitherHangsNorLeaks) {
    const size_t FILES = 400;
    std::vector<std::string> paths(FILES);
    std::vector<ReadAheadFile> list(FILES);
    for (size_t i = 0; i < FILES; i++) {
        paths[i] = Write("f" + std::to_string(i), 100 + i, (int)i);
        list[i] = {paths[i].c_str(), nullptr, 100 + i};
    }
    {
        // The reader soon waits for room; taking later files drops the ones passed over.
        FileReadAhead reader;
        ASSERT_TRUE(reader.Start(list.data(), list.size(), 1 << 20, 1000));
        for (size_t i : {(size_t)5, (size_t)50, (size_t)51, (size_t)399}) {
            ReadAheadTaken taken = reader.Take(i);
            ASSERT_EQ(taken.result, READ_AHEAD_READ) << i;
            EXPECT_EQ(Taken(taken), Bytes(100 + i, (int)i));
            free(taken.data);
        }
    }
    {
        // Destroyed while the reader waits for room, with files held and not taken.
        FileReadAhead reader;
        ASSERT_TRUE(reader.Start(list.data(), list.size(), 1 << 20, 1000));
        ReadAheadTaken taken = reader.Take(0);
        EXPECT_EQ(taken.result, READ_AHEAD_READ);
        free(taken.data);
    }
    {
        // Never taken from at all.
        FileReadAhead reader;
        ASSERT_TRUE(reader.Start(list.data(), list.size(), 1 << 20, 1 << 20));
    }
}

TEST_F(ReadAheadTest, NothingIsReadAheadWhileAnotherFileSourceServes) {
    std::string path = Write("served", 10, 1);
    ReadAheadFile file = {path.c_str(), nullptr, 10};
    MemoryFiles files;
    InstallFileSource(&files);
    FileReadAhead reader;
    EXPECT_FALSE(reader.Start(&file, 1, 1 << 20, 1 << 20));
    EXPECT_EQ(reader.Take(0).result, READ_AHEAD_NOT_READ);
    InstallFileSource(nullptr);
}

}  // namespace
