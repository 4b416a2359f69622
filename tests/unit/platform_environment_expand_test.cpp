// The Windows back end's expansion path, with a stand-in for ExpandEnvironmentStringsA that keeps
// its contract: the size needed is returned, and a buffer too small holds nothing usable.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "platform/environment_expand.h"

namespace {

std::string gLongValue;
int gCalls;
int gGrowOnce;  // characters added to the value after the first call (a variable that changed)

// Expands "%LONG%" only; everything else is copied.
uint32_t FakeExpand(const char* source, char* buffer, uint32_t size) {
    gCalls++;
    std::string text = source;
    size_t at = text.find("%LONG%");
    if (at != std::string::npos)
        text.replace(at, 6, gLongValue);
    if (gCalls == 1 && gGrowOnce > 0)
        gLongValue += std::string((size_t)gGrowOnce, 'g');
    uint32_t needed = (uint32_t)text.size() + 1;
    if (needed > size) {
        memset(buffer, '?', size);  // what a too-small buffer holds is not the expansion
        return needed;
    }
    memcpy(buffer, text.c_str(), needed);
    return needed;
}

uint32_t FailingExpand(const char*, char*, uint32_t) {
    return 0;
}

std::string Expand(const char* source, size_t capacity = 4096, SystemExpandCall call = FakeExpand) {
    gCalls = 0;
    std::string result(capacity + 16, '#');
    ExpandThroughSystemCall(source, &result[0], capacity, call);
    return std::string(result.c_str());
}

TEST(EnvironmentExpand, LongValuesAreExpandedAndCut) {
    gGrowOnce = 0;
    gLongValue = "C:\\short";
    EXPECT_EQ(Expand("run %LONG% now"), "run C:\\short now");
    EXPECT_EQ(gCalls, 1);

    // An expansion of 5,000 characters is cut to 4,095, not left as "%LONG%".
    gLongValue = std::string(4990, 'p');
    std::string expected = ("x " + gLongValue + " y").substr(0, 4095);
    EXPECT_EQ(Expand("x %LONG% y"), expected);
    EXPECT_EQ(gCalls, 2);

    // Exactly at the edge of the first buffer, and one beyond it.
    gLongValue = std::string(4095, 'e');
    EXPECT_EQ(Expand("%LONG%"), gLongValue);
    EXPECT_EQ(gCalls, 1);
    gLongValue = std::string(4096, 'e');
    EXPECT_EQ(Expand("%LONG%"), gLongValue.substr(0, 4095));
    EXPECT_EQ(gCalls, 2);

    // A smaller capacity cuts there.
    EXPECT_EQ(Expand("%LONG%", 10), std::string(9, 'e'));
}

TEST(EnvironmentExpand, ValueGrowingBetweenCallsIsFetchedAgain) {
    gLongValue = std::string(5000, 'v');
    gGrowOnce = 100;
    std::string result = Expand("%LONG%");
    gGrowOnce = 0;
    EXPECT_EQ(result, std::string(4095, 'v'));
    EXPECT_EQ(gCalls, 3);
}

TEST(EnvironmentExpand, FailingCallKeepsTheTextAsWritten) {
    EXPECT_EQ(Expand("keep %LONG% as is", 4096, FailingExpand), "keep %LONG% as is");
    EXPECT_EQ(Expand("keep %LONG% as is", 5, FailingExpand), "keep");
    char untouched[1] = {'#'};
    ExpandThroughSystemCall("x", untouched, 0, FakeExpand);
    EXPECT_EQ(untouched[0], '#');
}

}  // namespace
