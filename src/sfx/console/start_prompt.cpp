// The start question of the Linux module and the HTML reduction its welcome text needs.
#include "sfx/console/start_prompt.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "platform/paths.h"
#include "platform/terminal.h"

namespace {

// Each named entity the welcome text may use, with the text it stands for; "nbsp" becomes a plain
// blank, which later runs of blanks do not collapse.
struct Entity {
    const char* name;
    const char* text;
};
const Entity ENTITIES[] = {{"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};

// Tags that end a line in the page, and those that start a list item.
bool BreaksLine(const char* tag) {
    // Compared without regard to case against the name collected in HtmlToPlainText; "li" is not
    // here because it adds its own bullet.
    const char* names[] = {"br", "p", "/p", "div", "/div", "ul", "/ul", "ol", "/ol", "h1", "/h1",
                           "h2", "/h2", "h3", "/h3", "tr", "/tr", "hr"};
    for (const char* n : names)
        if (strcasecmp(tag, n) == 0)
            return true;
    return false;
}

// Appends a code point as UTF-8; controls (C0, DEL and C1) and what is no character are
// dropped, so that the text cannot drive the terminal.
void AppendCodePoint(std::string& out, long code) {
    // Example: "&#27;" (27) and "&#x9B;" (155) are dropped here, and so is a failed parse, since
    // strtol then gives 0.
    if (code < 32 || (code >= 127 && code < 160) || (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF)
        return;
    // Example: 0xE9 takes the two-byte branch: 0xC0|(0xE9>>6) gives 0xC3, and 0x80|(0xE9&0x3F)
    // gives 0xA9.
    if (code < 0x80) {
        out += (char)code;
    } else if (code < 0x800) {
        out += (char)(0xC0 | (code >> 6));
        out += (char)(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += (char)(0xE0 | (code >> 12));
        out += (char)(0x80 | ((code >> 6) & 0x3F));
        out += (char)(0x80 | (code & 0x3F));
    } else {
        out += (char)(0xF0 | (code >> 18));
        out += (char)(0x80 | ((code >> 12) & 0x3F));
        out += (char)(0x80 | ((code >> 6) & 0x3F));
        out += (char)(0x80 | (code & 0x3F));
    }
}

// Where the content of a script or style element ends: past its closing tag, or the text's end.
const char* SkipElementContent(const char* p, const char* tag) {
    // If no closing tag follows, the rest of the text is skipped and the returned pointer sits on
    // its terminator, which ends the caller's loop.
    size_t n = strlen(tag);
    for (; *p != 0; p++) {
        if (p[0] == '<' && p[1] == '/' && strncasecmp(p + 2, tag, n) == 0) {
            const char* end = strchr(p, '>');
            return end != nullptr ? end + 1 : p + strlen(p);
        }
    }
    return p;
}

// Trailing blanks go first so that no line ends in a blank; at the very start of the output
// nothing is added, so the text never opens with an empty line.
void AppendBreak(std::string& out) {
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    // At most one empty line in a row.
    size_t n = out.size();
    if (n >= 2 && out[n - 1] == '\n' && out[n - 2] == '\n')
        return;
    if (!out.empty())
        out += '\n';
}

}  // namespace

std::string HtmlToPlainText(const char* html) {
    std::string out;
    const char* p = html;
    while (*p != 0) {
        // A comment or tag with no end stops the whole conversion, so everything after it is
        // dropped.
        if (strncmp(p, "<!--", 4) == 0) {
            const char* end = strstr(p + 4, "-->");
            if (end == nullptr)
                break;
            p = end + 3;
        } else if (*p == '<') {
            const char* end = strchr(p, '>');
            if (end == nullptr)
                break;
            char tag[16] = "";
            size_t n = 0;
            // The name stops at a blank or '/', so "<br/>" gives "br"; it is cut at 15 characters.
            // For "</p>" this loop copies nothing, and the branch below builds "/p".
            for (const char* q = p + 1; q < end && n + 1 < sizeof tag && *q != ' ' && *q != '/' ; q++)
                tag[n++] = *q;
            if (p[1] == '/' && n == 0) {
                tag[n++] = '/';
                for (const char* q = p + 2; q < end && n + 1 < sizeof tag && *q != ' '; q++)
                    tag[n++] = *q;
            }
            tag[n] = 0;
            p = end + 1;
            if (strcasecmp(tag, "script") == 0 || strcasecmp(tag, "style") == 0) {
                // What they hold is for the browser, never text.
                p = SkipElementContent(p, tag);
            } else if (strcasecmp(tag, "li") == 0) {
                // List items follow each other without an empty line.
                if (!out.empty() && out.back() != '\n')
                    AppendBreak(out);
                out += "  - ";
            } else if (BreaksLine(tag)) {
                AppendBreak(out);
            }
        } else if (*p == '&') {
            const char* semi = strchr(p, ';');
            bool done = false;
            // The semicolon must come within 10 characters: "&amp;" has it at offset 4.
            if (semi != nullptr && semi - p < 10) {
                std::string name(p + 1, (size_t)(semi - p - 1));
                for (const Entity& e : ENTITIES)
                    if (name == e.name) {
                        out += e.text;
                        done = true;
                    }
                if (!done && name.size() > 1 && name[0] == '#') {
                    // "&#x41;" reads 41 as hexadecimal, which is 65 and gives 'A'; a numeric
                    // reference is always consumed, even when AppendCodePoint drops it.
                    long code = (name[1] == 'x' || name[1] == 'X') ? strtol(name.c_str() + 2, nullptr, 16) : strtol(name.c_str() + 1, nullptr, 10);
                    AppendCodePoint(out, code);
                    done = true;
                }
            }
            if (done) {
                p = semi + 1;
            } else {
                // An unknown name such as "&copy;" keeps its '&', and the name that follows is
                // copied as ordinary text.
                out += '&';
                p++;
            }
        } else if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') {
            // A run of blanks, tabs and line ends becomes one blank, and none is added after a
            // newline or at the start.
            if (!out.empty() && out.back() != ' ' && out.back() != '\n')
                out += ' ';
            p++;
        } else if ((unsigned char)*p < 0x20 || *p == 0x7F) {
            p++;
        } else if ((unsigned char)p[0] == 0xC2 && (unsigned char)p[1] >= 0x80 && (unsigned char)p[1] < 0xA0) {
            // A C1 control in UTF-8: some terminals act on it as on an escape sequence.
            p += 2;
        } else {
            out += *p++;
        }
    }
    // The trailing blanks and line breaks that AppendBreak leaves at the end are trimmed.
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n'))
        out.pop_back();
    return out;
}

std::string TerminalSafeText(const char* text) {
    std::string out;
    for (const char* p = text; *p != 0; p++) {
        unsigned char c = (unsigned char)*p;
        // When the 0xC2 is the last byte, its terminator fails the 0x80 test, so nothing past the
        // end is read.
        if (c == '\t')
            out += ' ';
        else if (c == 0xC2 && (unsigned char)p[1] >= 0x80 && (unsigned char)p[1] < 0xA0)
            p++;
        else if (c >= 0x20 && c != 0x7F)
            out += (char)c;
    }
    return out;
}

bool AskStartOnTerminal(const char* title, const char* html, char* destination, size_t capacity) {
    if (title != nullptr && title[0] != 0)
        fprintf(stderr, "%s\n\n", TerminalSafeText(title).c_str());
    if (html != nullptr && html[0] != 0) {
        std::string text = HtmlToPlainText(html);
        if (!text.empty())
            fprintf(stderr, "%s\n\n", text.c_str());
    }
    for (;;) {
        char shown[PATH_BUFFER_SIZE];
        // An empty destination is shown as the current folder, expanded to a full path.
        ExpandFullPath(destination[0] != 0 ? destination : ".", shown);
        fprintf(stderr, "Install to %s? [Y/n] (or type another folder): ", shown);
        fflush(stderr);
        char line[PATH_BUFFER_SIZE];
        // False here means the input ended, which counts as a no.
        if (!ReadTerminalLine(line, sizeof line, true))
            return false;
        // A bare Enter accepts the folder that is shown.
        if (line[0] == 0 || strcasecmp(line, "y") == 0 || strcasecmp(line, "yes") == 0)
            return true;
        if (strcasecmp(line, "n") == 0 || strcasecmp(line, "no") == 0)
            return false;
        // The shell is not there to expand a leading "~/".
        const char* home = getenv("HOME");
        // Only "~" alone or "~/..." is expanded, and only when HOME is set; "~name" is kept as
        // typed. An answer that is too long is cut to capacity, and the loop asks again about the
        // new folder.
        if (line[0] == '~' && (line[1] == '/' || line[1] == 0) && home != nullptr)
            snprintf(destination, capacity, "%s%s", home, line + 1);
        else
            snprintf(destination, capacity, "%s", line);
    }
}
