// Text conversions of the HTML view: telling HTML from plain text, turning plain text into a
// page (line breaks and runs of blanks kept) and a page back into readable plain text for the
// fallback that shows the text without a browser. Pure text work, no system calls.
#pragma once
#include <stddef.h>

const size_t HTML_TAG_LENGTH = 6;  // "<html>"
// True when the text begins with "<html>" in any case; a shorter text is never read past its end.
bool StartsWithHtmlTag(const char* text);
// True when a "<" is followed by "/" and a ">" stands 2 to 19 characters after the "<".
bool HasClosingTag(const char* text);
// Rewrites the zero-terminated text in place as HTML: a style header, one "<br>" per blank line
// (a run of k line breaks gives k - 1), "&nbsp;" for every blank after a blank. The result is cut
// to capacity - 1 bytes; 6 * length + 256 bytes always hold it. False (text unchanged) when
// the scratch memory cannot be had.
bool PlainTextToHtml(char* buffer, size_t capacity);
// A new plain text (free()) from HTML or plain text: tags and entities dropped, "<br>" and
// "</p>" made into line breaks, line breaks of HTML and repeated blanks folded. Null without memory.
char* HtmlToPlainText(const char* text);
