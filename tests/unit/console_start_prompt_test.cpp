// The Linux module's start question shows the script's HTML welcome text on a terminal: the
// reduction to plain text must keep the reading order and line breaks and must never let
// the archive's text drive the terminal.
#include <gtest/gtest.h>

#include <string>

#include "sfx/console/start_prompt.h"

namespace {

TEST(StartPrompt, HtmlIsReducedToTerminalText) {
    struct Case {
        const char* html;
        const char* text;
    } cases[] = {
        {"<b>Hello</b> <I>world</I>", "Hello world"},
        {"  a \n\t b  ", "a b"},
        {"a<br>b<BR/>c<br />d", "a\nb\nc\nd"},
        {"<p>One</p><p>Two</p>\n<p>Three</p>", "One\n\nTwo\n\nThree"},
        {"<ul><li>one</li><li>two</li></ul>after", "  - one\n  - two\nafter"},
        {"Fish &amp; chips &lt;3 &quot;x&quot; &#65;&#x42;&#X43; caf&#233;", "Fish & chips <3 \"x\" ABC caf\xC3\xA9"},
        {"&foo; & &#; &amp", "&foo; & &#; &amp"},
        {"A<script>alert('<b>x</b>')</script>B<STYLE type=x>p{color:red}</Style>C", "ABC"},
        {"left<script>never closed", "left"},
        {"a<!-- <p>hidden</p> -->b", "ab"},
        {"a\x1b[31mred\x07\x7f b", "a[31mred b"},
        {"x&#27;y&#155;z&#0;", "xyz"},
        {"p\xC2\x9Bq \xC2\xA9", "pq \xC2\xA9"},
        {"text<b", "text"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HtmlToPlainText(c.html), c.text) << c.html;
}

TEST(StartPrompt, TitleLosesControlCharacters) {
    EXPECT_EQ(TerminalSafeText("Setup\x1b]0;owned\x07 1.0\t(x)"), "Setup]0;owned 1.0 (x)");
    EXPECT_EQ(TerminalSafeText("Caf\xC3\xA9 \xC2\x9B" "2J"), "Caf\xC3\xA9 2J");
}

}  // namespace
