// File failures as the run sees them: DiskFile's faults reach the run's reporter, which raises the
// exit code, logs through the front end and asks the write-retry question there.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/charset.h"
#include "platform/disk_file.h"
#include "run/error_reporter.h"
#include "run/front_end.h"

namespace {

// Answers the write-retry question from a script and can run a hook before answering.
class RetryFrontEnd : public FrontEnd {
public:
    // Keeps only the latest line, prefixed "error:" or "info:", so tests can check what was last
    // logged.
    void LogLine(bool isError, const char* text) override {
        lastLog = std::string(isError ? "error:" : "info:") + text;
    }
    void ShowProgress(int) override {}
    void PumpOneMessage() override {}
    bool AskPassword(int, const char*, char*, int) override { return false; }
    bool AskNextVolume(char*, int) override { return false; }
    char AskReplace(char*, int, uint32_t, uint32_t) override { return 'N'; }
    // Counts each question, runs beforeAnswer before answering, and answers Retry for the first
    // `retries` questions only: with retries 1 the first question retries and the second cancels.
    bool ConfirmWriteRetry(const char*) override {
        questions++;
        if (beforeAnswer != nullptr)
            beforeAnswer();
        return questions <= retries;
    }
    void ShowMessage(const char*, const char*) override {}
    void FinishFatal() override {}

    int retries = 0;
    int questions = 0;
    void (*beforeAnswer)() = nullptr;
    std::string lastLog;
};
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
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

class FilesTest : public ::testing::Test {
protected:
    // Resets the exit code and routes reports to frontEnd; each test gets its own folder named
    // after the process and test, which TearDown makes writable before removing, after detaching
    // frontEnd.
    void SetUp() override {
        InitLeadByteTable();
        gRun.exitCode = 0;
        SetFrontEnd(&frontEnd);
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = testing::TempDir() + "zep_platform_" + std::to_string(getpid()) + "_" + info->name() + "/";
        mkdir(dir.c_str(), 0777);
    }
    void TearDown() override {
        SetFrontEnd(nullptr);
        std::string command = "chmod -R u+w '" + dir + "' 2>/dev/null; rm -rf '" + dir + "'";
        EXPECT_EQ(0, system(command.c_str()));
    }
    std::string Path(const char* name) const { return dir + name; }

    RetryFrontEnd frontEnd;
    std::string dir;
};

TEST_F(FilesTest, CreateOutputOrReportFailureRaisesCodeNineAndGoesOn) {
    DiskFile file;
    std::string path = Path("no/such/folder/x");
    // A folder on the path does not exist, so creation fails; the run goes on with exit code
    // EXITCODE_NO_CREATE and a logged line naming the path.
    EXPECT_FALSE(file.CreateOutputOrReport(path.c_str()));
    EXPECT_EQ(EXITCODE_NO_CREATE, gRun.exitCode);
    EXPECT_NE(std::string::npos, frontEnd.lastLog.find("folder/x")) << frontEnd.lastLog;
    EXPECT_FALSE(file.OpenExistingOrReport(path.c_str()));
}

TEST_F(FilesTest, FailedWriteIsIgnoredWithoutReportingAndCancelEndsTheRun) {
    std::string path = Path("readonly.bin");
    WriteWhole(path, "0123");
    DiskFile file;
    ASSERT_TRUE(file.OpenExisting(path.c_str()));  // opened for reading: writes fail
    file.reportErrors = false;
    file.Write("xy", 2);
    EXPECT_EQ(0, frontEnd.questions);
    file.reportErrors = true;
    frontEnd.retries = 1;
    // The file was opened for reading, so every write fails: the first question answers Retry, the
    // retried write fails again, the second answer cancels and the child exits with
    // EXITCODE_DISK_WRITE.
    EXPECT_EXIT(file.Write("xy", 2), ::testing::ExitedWithCode(EXITCODE_DISK_WRITE), "");
}

// A write that stops part way (here at a file size limit), then Retry: the whole buffer is
// written again from where it started, so the file holds it once.
void RaiseSizeLimit() {
    // Lifts the soft file-size limit to the hard one; called as beforeAnswer, so the retried write
    // is no longer stopped.
    struct rlimit limit = {RLIM_INFINITY, RLIM_INFINITY};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_FSIZE, &limit);
}

TEST_F(FilesTest, PartialWriteThenRetryRewritesTheWholeBuffer) {
    std::string path = Path("partial.bin");
    auto child = [&]() {
        // SIGXFSZ is ignored so a write over the limit comes back short instead of ending the
        // process. With the limit at 150, head's 100 bytes fit and body stops after 50; one
        // question, the limit lifted, and the retry writes body's 100 bytes from offset 100 again,
        // giving 200 bytes equal to head + body. Exit 10 means the create failed, 11 a wrong count
        // or content.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 150;
        setrlimit(RLIMIT_FSIZE, &limit);
        frontEnd.retries = 1;
        frontEnd.beforeAnswer = RaiseSizeLimit;
        DiskFile file;
        if (!file.CreateOutput(path.c_str()))
            _exit(10);
        std::string head(100, 'h');
        std::string body(100, 'b');
        file.Write(head.data(), head.size());
        file.Write(body.data(), body.size());  // 50 bytes fit, then the limit
        file.Close();
        _exit(frontEnd.questions == 1 && ReadWhole(path) == head + body ? 0 : 11);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
