// The fatal end of a run: AbortRun and the abort reports end the process with the right exit
// code, finish the front end, and leave no unfinished output file behind.
#include <gtest/gtest.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/disk_file.h"
#include "run/error_reporter.h"
#include "run/front_end.h"

namespace {

// Stands in for the clean-up the run outline registers (a higher layer); says on stderr that it
// was called.
void RemoveTempFolderStandIn() {
    fprintf(stderr, "[temp folder removed]");
}

// Tells the parent process, through stderr, what the child saw when the run finished.
class FatalFrontEnd : public FrontEnd {
public:
    void LogLine(bool isError, const char* text) override {
        fprintf(stderr, "[%s:%s]", isError ? "error" : "info", text);
    }
    void ShowProgress(int) override {}
    void PumpOneMessage() override {}
    bool AskPassword(int, const char*, char*, int) override { return false; }
    bool AskNextVolume(char*, int) override { return false; }
    char AskReplace(char*, int, uint32_t, uint32_t) override { return 'N'; }
    bool ConfirmWriteRetry(const char*) override { return false; }
    void ShowMessage(const char*, const char*) override {}
    void FinishFatal() override {
        fprintf(stderr, "[finish finished=%d fatal=%d installing=%d errors=%d]",
                gRun.runFinished, gRun.fatalStop, gRun.installRunning, gRun.errorCount);
    }
};

class AbortTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRunState();
        gRun.installRunning = true;
        SetFrontEnd(&frontEnd);
        snprintf(outputPath, sizeof outputPath, "%s/zep_abort_%d_out.bin",
                 testing::TempDir().c_str(), (int)getpid());
        snprintf(keptPath, sizeof keptPath, "%s/zep_abort_%d_kept.bin",
                 testing::TempDir().c_str(), (int)getpid());
    }
    void TearDown() override {
        SetFrontEnd(nullptr);
        SetFatalCleanup(nullptr);
        remove(outputPath);
        remove(keptPath);
    }
    static bool Exists(const char* path) { return access(path, F_OK) == 0; }

    FatalFrontEnd frontEnd;
    char outputPath[512];
    char keptPath[512];
};

TEST_F(AbortTest, ExitCodeFollowsThePriorityRule) {
    EXPECT_EXIT(AbortRun(EXITCODE_STOPPED), testing::ExitedWithCode(2),
                "finish finished=1 fatal=1 installing=0 errors=0");
    EXPECT_EXIT({ RaiseExitCode(EXITCODE_DAMAGED); AbortRun(EXITCODE_BREAK); },
                testing::ExitedWithCode(3), "");
    EXPECT_EXIT({ RaiseExitCode(EXITCODE_MINOR); AbortRun(EXITCODE_STOPPED); },
                testing::ExitedWithCode(2), "");
}

TEST_F(AbortTest, AbortReportsLogTheirMessageAndExit) {
    // The POSIX texts end with errno's reason where one is set; these cases have none (a value
    // left over by the test runner, as under the sanitizers, would otherwise show).
    EXPECT_EXIT({ errno = 0; AbortOnWriteFailure("arc.zep", "out.bin"); }, testing::ExitedWithCode(5),
                "\\[error:Write error in the file out.bin. Probably the disk is full\\]"
                "\\[finish finished=1 fatal=1 installing=0 errors=1\\]");
    EXPECT_EXIT({ errno = 0; AbortOnReadFailure("in.bin"); }, testing::ExitedWithCode(2),
                "\\[error:Read error in the file in.bin\\]");
    EXPECT_EXIT(AbortOnCloseFailure("x"), testing::ExitedWithCode(2), "\\[error:File close error\\]");
    EXPECT_EXIT(ReportOutOfMemory(), testing::ExitedWithCode(8), "\\[error:Not enough memory\\]");
    // The seek message has no text: the run ends without a line.
    EXPECT_EXIT(AbortOnSeekFailure("x"), testing::ExitedWithCode(2),
                "^\\[finish finished=1 fatal=1 installing=0 errors=0\\]$");
}

TEST_F(AbortTest, UnfinishedOutputIsDeletedAndOtherFilesSurvive) {
    FILE* kept = fopen(keptPath, "wb");
    ASSERT_NE(nullptr, kept);
    fputs("kept", kept);
    fclose(kept);
    EXPECT_EXIT(
        {
            DiskFile input;
            DiskFile output;
            if (!input.OpenExisting(keptPath) || !output.CreateOutput(outputPath))
                exit(100);
            output.Write("partial", 7);
            AbortRun(EXITCODE_BREAK);
        },
        testing::ExitedWithCode(255), "");
    EXPECT_FALSE(Exists(outputPath));
    EXPECT_TRUE(Exists(keptPath));
}

TEST_F(AbortTest, RegisteredCleanUpRunsOnlyWhenRegistered) {
    EXPECT_EXIT({ SetFatalCleanup(RemoveTempFolderStandIn); AbortRun(EXITCODE_STOPPED); },
                testing::ExitedWithCode(2), "\\[temp folder removed\\]");
    EXPECT_EXIT(AbortRun(EXITCODE_STOPPED), testing::ExitedWithCode(2), "^\\[finish[^\\[]*$");
}

}  // namespace
