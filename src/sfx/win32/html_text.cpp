// Plain text and HTML for the HTML view: the conversions used both when the browser loads a
// document and when the view falls back to showing the text in the plain placeholder control.
// Every write is bounded by the capacity the caller gave.
#include "sfx/win32/html_text.h"

#include <stdlib.h>
#include <string.h>

namespace {

const char STYLE_HEADER[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix != 0; text++, prefix++) {
        char a = *text, b = *prefix;
        if (a >= 'A' && a <= 'Z')
            a = (char)(a - 'A' + 'a');
        if (a != b)
            return false;  // also at the end of text, since prefix is not exhausted
    }
    return true;
}

// Appends while room is left; the last byte of the capacity is kept for the terminator.
struct BoundedText {
    char* data;
    size_t capacity;
    size_t length;

    void Add(const char* text, size_t count) {
        for (size_t i = 0; i < count && length + 1 < capacity; i++)
            data[length++] = text[i];
    }
    void Add(const char* text) { Add(text, strlen(text)); }
};

bool IsLineBreakPair(const char* p) {
    return p[0] == '\r' && p[1] == '\n';
}

// Position after the first occurrence of the closing text (any case), or the end of text.
const char* SkipPast(const char* p, const char* closing) {
    for (; *p != 0; p++)
        if (StartsWithNoCase(p, closing))
            return p + strlen(closing);
    return p;
}

}  // namespace

bool StartsWithHtmlTag(const char* text) {
    return StartsWithNoCase(text, "<html>");
}

bool HasClosingTag(const char* text) {
    for (const char* p = text; *p != 0; p++) {
        if (p[0] != '<' || p[1] != '/')
            continue;
        for (int i = 2; i <= 19 && p[i] != 0; i++)
            if (p[i] == '>')
                return true;
    }
    return false;
}

bool PlainTextToHtml(char* buffer, size_t capacity) {
    if (capacity == 0)
        return false;
    char* scratch = (char*)malloc(capacity);
    if (scratch == nullptr)
        return false;
    BoundedText out = {scratch, capacity, 0};
    out.Add(STYLE_HEADER);
    const char* p = buffer;
    while (*p != 0) {
        if (IsLineBreakPair(p) && IsLineBreakPair(p + 2)) {
            while (IsLineBreakPair(p) && IsLineBreakPair(p + 2)) {
                out.Add("<br>");
                p += 2;
            }
            p += 2;
            continue;
        }
        if (*p == ' ' && p > buffer && p[-1] == ' ')
            out.Add("&nbsp;");
        else
            out.Add(p, 1);
        p++;
    }
    scratch[out.length] = 0;
    memcpy(buffer, scratch, out.length + 1);
    free(scratch);
    return true;
}

char* HtmlToPlainText(const char* text) {
    size_t length = strlen(text);
    char* result = (char*)malloc(length + 1);
    if (result == nullptr)
        return nullptr;
    // Nothing below emits more than it consumes, so length + 1 bytes always suffice.
    bool isHtml = HasClosingTag(text);
    size_t n = 0;
    const char* p = text;
    while (*p != 0) {
        char c = *p;
        if (c == '<') {
            if (StartsWithNoCase(p, "</p>")) {
                memcpy(result + n, "\r\n\r\n", 4);
                n += 4;
            } else if (StartsWithNoCase(p, "<br>")) {
                memcpy(result + n, "\r\n", 2);
                n += 2;
            }
            p = StartsWithNoCase(p, "<style>") ? SkipPast(p, "</style>") : SkipPast(p, ">");
            continue;
        }
        if (isHtml && (c == '\r' || c == '\n')) {
            if (n > 0 && result[n - 1] != ' ')
                result[n++] = ' ';
            p++;
            continue;
        }
        if (isHtml && c == '&') {
            const char* semicolon = nullptr;
            for (int i = 1; i < 20 && p[i] != 0; i++) {
                if (p[i] == ';') {
                    semicolon = p + i;
                    break;
                }
            }
            if (semicolon != nullptr) {
                p = semicolon + 1;
                continue;
            }
        }
        if (!(c == ' ' && n > 0 && result[n - 1] == ' '))
            result[n++] = c;
        p++;
    }
    result[n] = 0;
    return result;
}
