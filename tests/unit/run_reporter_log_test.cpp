// The message table, the exit-code priority rule, the log lines and the report operations
// (formatting, cuts, silence after a stop, ids without text).
#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

#include "run/error_reporter.h"
#include "run/front_end.h"
#include "run/messages.h"


namespace {

// One line as the front end received it; the flag is kept so tests can tell error lines from info
// lines.
struct LoggedLine {
    bool isError;
    std::string text;
};

// Records every logged line and every write-retry question in call order instead of showing them;
// the other asks return fixed answers so no test waits for input.
class RecordingFrontEnd : public FrontEnd {
public:
    void LogLine(bool isError, const char* text) override { lines.push_back({isError, text}); }
    void ShowProgress(int) override {}
    void PumpOneMessage() override {}
    bool AskPassword(int, const char*, char*, int) override { return false; }
    bool AskNextVolume(char*, int) override { return false; }
    char AskReplace(char*, int, uint32_t, uint32_t) override { return 'N'; }
    // Keeps the text it was asked with and answers with retryAnswer, which a test sets before the
    // call.
    bool ConfirmWriteRetry(const char* message) override {
        retryTexts.push_back(message);
        return retryAnswer;
    }
    void ShowMessage(const char*, const char*) override {}
    void FinishFatal() override {}

    std::vector<LoggedLine> lines;
    std::vector<std::string> retryTexts;
    bool retryAnswer = true;
};

// SetUp resets the run state before registering the recorder, so counts and flags start at zero;
// TearDown unregisters it before the fixture's recorder is destroyed.
class ReporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRunState();
        SetFrontEnd(&frontEnd);
    }
    void TearDown() override { SetFrontEnd(nullptr); }
    RecordingFrontEnd frontEnd;
};

TEST(MessageTable, TextsAreExactAndIdsWithoutTextAreEmpty) {
    EXPECT_STREQ("Extracting %s", MessageText(MSG_EXTRACTING));
    EXPECT_STREQ("The file \"%s\" header is corrupt", MessageText(MSG_FILE_HEADER_CORRUPT));
    // The POSIX builds have no information window to point at (the Windows table keeps it).
    EXPECT_STREQ("Errors encountered while performing the operation\n"
                 "See the messages above for details",
                 MessageText(MSG_ERRORS_SUMMARY));
    EXPECT_STREQ("manually.</lI><br><br>", MessageText(153));
    for (int id : {99, 122, 134, 149, 156, 516, 523, 835, 996, 1030, 1110, 1135, 1136, 1137})
        EXPECT_STREQ("", MessageText(id)) << id;
    // Every id in this range must have text; 122 is skipped because the list above expects it to
    // be empty.
    for (int id = MSG_SELECT_DESTINATION; id <= MSG_ALL_FILES; id++) {
        if (id == 122)
            continue;
        EXPECT_STRNE("", MessageText(id)) << id;
    }
}

// MessageText hands out pointers into a ring of eight buffers: one call plus seven more fill all
// eight, so the first pointer still reads its own text.
TEST(MessageTable, RingKeepsTheLastEightResults) {
    const char* first = MessageText(MSG_CLOSE);
    const char* others[7];
    for (int i = 0; i < 7; i++)
        others[i] = MessageText(MSG_ERROR);
    EXPECT_STREQ("Close", first);
    for (const char* text : others)
        EXPECT_STREQ("Error", text);
    MessageText(MSG_BYTES);  // the ninth call reuses the first buffer
    // The ninth call overwrote the first buffer, so a caller that keeps a result across eight or
    // more later calls must copy it.
    EXPECT_STREQ("bytes", first);
}

TEST(MessageTable, TranslatorRewritesResultsWithinTheBuffer) {
    // The translator gets the result buffer and its capacity; this one fills the whole buffer with
    // no terminator.
    SetMessageTranslator([](char* text, int capacity) {
        if (strcmp(text, "Close") == 0)
            memset(text, 'x', (size_t)capacity);  // unterminated on purpose
    });
    const char* text = MessageText(MSG_CLOSE);
    // The result still ends at the last byte, so the length is one below the capacity.
    EXPECT_EQ((size_t)MESSAGE_CAPACITY - 1, strlen(text));
    // Texts the translator leaves alone come back unchanged.
    EXPECT_STREQ("Error", MessageText(MSG_ERROR));
    SetMessageTranslator(nullptr);
    EXPECT_STREQ("Close", MessageText(MSG_CLOSE));
}

// The cases trace the rule: between 1 and 255 the code raised first stays ({1,255} ends at 1,
// {255,1} at 255), while 9 beats 255 in either order and 5 beats 8.
TEST(ExitCodes, PriorityRule) {
    struct Case {
        std::vector<int> raised;
        int expected;
    };
    const Case cases[] = {
        {{1, 3, 2}, 3},   {{2, 1}, 2},     {{9, 255}, 9},   {{255, 9}, 9},
        {{1, 255}, 1},    {{255, 1}, 255}, {{255, 2}, 255}, {{1, 2}, 2},
        {{3, 2}, 3},      {{8, 5}, 5},     {{6, 3, 1}, 3},  {{}, 0},
    };
    for (const Case& c : cases) {
        // Each case starts from 0 because RaiseExitCode compares against the current code; the
        // empty case shows 0 stays 0.
        gRun.exitCode = 0;
        for (int code : c.raised)
            RaiseExitCode(code);
        EXPECT_EQ(c.expected, gRun.exitCode) << "case ending " << c.expected;
    }
}

// Only the no-create and damaged codes have summaries of their own; every other code listed gets
// the general one.
TEST(ExitCodes, SummaryMessageFollowsTheExitCode) {
    EXPECT_EQ(MSG_CREATE_FAILED_SUMMARY, SummaryMessageId(EXITCODE_NO_CREATE));
    EXPECT_EQ(MSG_CORRUPT_FILES_SUMMARY, SummaryMessageId(EXITCODE_DAMAGED));
    for (int code : {0, 1, 2, 5, 6, 8, 255})
        EXPECT_EQ(MSG_ERRORS_SUMMARY, SummaryMessageId(code)) << code;
}

TEST_F(ReporterTest, ErrorLinesAreCountedAndNullOrEmptyFormatsBehave) {
    AppendInfoLine(MessageText(MSG_EXTRACTING), "a.txt");
    AppendErrorLine(MessageText(MSG_CRC_FAILED), "b.bin");
    AppendErrorLine(nullptr);  // counts without a line
    AppendErrorLine("");       // nothing at all
    ASSERT_EQ(2u, frontEnd.lines.size());
    EXPECT_FALSE(frontEnd.lines[0].isError);
    EXPECT_EQ("Extracting a.txt", frontEnd.lines[0].text);
    EXPECT_TRUE(frontEnd.lines[1].isError);
    EXPECT_EQ("CRC failed in b.bin", frontEnd.lines[1].text);
    // Two errors: the logged one and the null format; the empty format neither logs nor counts.
    EXPECT_EQ(2, gRun.errorCount);
    // The log is marked as started by the appends.
    EXPECT_TRUE(gRun.logStarted);
}

TEST_F(ReporterTest, LongArgumentsAreCutAtTheLineBuffer) {
    std::string longName(5000, 'n');
    AppendInfoLine("%s", longName.c_str());
    ReportMessage(nullptr, MessageText(MSG_CANNOT_OPEN), longName.c_str());
    ASSERT_EQ(2u, frontEnd.lines.size());
    // Both lines stop at 1023 characters, one below a 1024-byte line buffer with its terminator.
    EXPECT_EQ(1023u, frontEnd.lines[0].text.size());
    EXPECT_EQ(1023u, frontEnd.lines[1].text.size());
    // The cut keeps the start, so the message prefix comes first and only the name is shortened.
    EXPECT_EQ(0u, frontEnd.lines[1].text.find("Cannot open nnn"));
}

TEST_F(ReporterTest, ReportsFollowTheirMessagesAndStaySilentAfterAStop) {
    ReportCannotOpen("arc.zep", "a");
    ReportCannotCreate(nullptr, "b");
    // An empty archive name behaves like null: no archive appears in the line.
    ReportReadFailure("", "c");
    ReportWriteFailure(nullptr, "d");
    ReportCannotCreate(nullptr, nullptr);  // a missing name must not crash the formatting
    ReportMessage(nullptr, MessageText(MSG_NO_FILES_EXTRACTED));  // no text: no line
    std::vector<std::string> expected = {"Cannot open a", "Cannot create b", "Read error in the file c",
        "Write error in the file d. Probably the disk is full", "Cannot create "};
    ASSERT_EQ(expected.size(), frontEnd.lines.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(expected[i], frontEnd.lines[i].text);
        EXPECT_TRUE(frontEnd.lines[i].isError);
    }
    // Five counted errors, one for each logged report; the message with no text adds nothing.
    EXPECT_EQ(5, gRun.errorCount);
    EXPECT_EQ(0, gRun.exitCode);  // these reports leave the code to their callers

    // Once a cancel is requested, reports neither log nor count.
    gRun.cancelState = CANCEL_REQUESTED;
    ReportCannotOpen(nullptr, "e");
    EXPECT_EQ(expected.size(), frontEnd.lines.size());
    EXPECT_EQ(5, gRun.errorCount);
}

// ConfirmWriteRetry formats the write-failure text, asks the front end and returns its answer; a
// null name formats as empty, and nothing is logged.
TEST_F(ReporterTest, WriteRetryAsksWithTheFormattedMessage) {
    frontEnd.retryAnswer = true;
    EXPECT_TRUE(ConfirmWriteRetry("out.bin"));
    frontEnd.retryAnswer = false;
    EXPECT_FALSE(ConfirmWriteRetry(nullptr));
    ASSERT_EQ(2u, frontEnd.retryTexts.size());
    EXPECT_EQ("Write error in the file out.bin. Probably the disk is full", frontEnd.retryTexts[0]);
    EXPECT_EQ("Write error in the file . Probably the disk is full", frontEnd.retryTexts[1]);
    EXPECT_TRUE(frontEnd.lines.empty());
}

}  // namespace
