// The HTML view's text checks, built on Linux from the Windows front end's pure text file: the
// "<html>" start test and the closing-tag test must never read past a short text (ASan shows it).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "sfx/win32/html_text.h"

namespace {

// A heap copy of exactly the text's size, so that a read past its end is caught.
struct ExactText {
    explicit ExactText(const char* text) : data((char*)malloc(strlen(text) + 1)) { strcpy(data, text); }
    ~ExactText() { free(data); }
    char* data;
};

TEST(HtmlText, HtmlStartTagIsComparedWithinTheText) {
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {
        {"<html>", true}, {"<HtMl><b>x</b>", true}, {"<html", false}, {"<h", false}, {"", false},
        {"<", false}, {"<htm>", false}, {"<htmlx", false}, {"html>", false},
    };
    for (const Case& c : cases) {
        ExactText text(c.text);
        EXPECT_EQ(StartsWithHtmlTag(text.data), c.expected) << c.text;
    }
}

TEST(HtmlText, ClosingTagNeedsItsEndWithinTheText) {
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {
        {"a</b>", true}, {"</", false}, {"x</b", false}, {"</>", true}, {"</12345678901234567>", true},
        {"</123456789012345678>", false},
    };
    for (const Case& c : cases) {
        ExactText text(c.text);
        EXPECT_EQ(HasClosingTag(text.data), c.expected) << c.text;
    }
}

}  // namespace
