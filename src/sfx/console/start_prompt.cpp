// The start question of the Linux module and the HTML reduction its welcome text needs.
#include "sfx/console/start_prompt.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "platform/paths.h"
#include "platform/terminal.h"

namespace {

struct Entity {
    const char* name;
    const char* text;
};
const Entity ENTITIES[] = {{"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};

// Tags that end a line in the page, and those that start a list item.
bool BreaksLine(const char* tag) {
    const char* names[] = {"br", "p", "/p", "div", "/div", "ul", "/ul", "ol", "/ol", "h1", "/h1",
                           "h2", "/h2", "h3", "/h3", "tr", "/tr", "hr"};
    for (const char* n : names)
        if (strcasecmp(tag, n) == 0)
            return true;
    return false;
}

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
        if (*p == '<') {
            const char* end = strchr(p, '>');
            if (end == nullptr)
                break;
            char tag[16] = "";
            size_t n = 0;
            for (const char* q = p + 1; q < end && n + 1 < sizeof tag && *q != ' ' && *q != '/' ; q++)
                tag[n++] = *q;
            if (p[1] == '/' && n == 0) {
                tag[n++] = '/';
                for (const char* q = p + 2; q < end && n + 1 < sizeof tag && *q != ' '; q++)
                    tag[n++] = *q;
            }
            tag[n] = 0;
            if (strcasecmp(tag, "li") == 0) {
                // List items follow each other without an empty line.
                if (!out.empty() && out.back() != '\n')
                    AppendBreak(out);
                out += "  - ";
            } else if (BreaksLine(tag)) {
                AppendBreak(out);
            }
            p = end + 1;
        } else if (*p == '&') {
            const char* semi = strchr(p, ';');
            bool done = false;
            if (semi != nullptr && semi - p < 10) {
                std::string name(p + 1, (size_t)(semi - p - 1));
                for (const Entity& e : ENTITIES)
                    if (name == e.name) {
                        out += e.text;
                        done = true;
                    }
                if (!done && name.size() > 1 && name[0] == '#') {
                    long code = name[1] == 'x' ? strtol(name.c_str() + 2, nullptr, 16) : strtol(name.c_str() + 1, nullptr, 10);
                    if (code >= 32 && code < 127) {
                        out += (char)code;
                        done = true;
                    }
                }
            }
            if (done) {
                p = semi + 1;
            } else {
                out += '&';
                p++;
            }
        } else if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') {
            if (!out.empty() && out.back() != ' ' && out.back() != '\n')
                out += ' ';
            p++;
        } else {
            out += *p++;
        }
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n'))
        out.pop_back();
    return out;
}

bool AskStartOnTerminal(const char* title, const char* html, char* destination, size_t capacity) {
    if (title != nullptr && title[0] != 0)
        fprintf(stderr, "%s\n\n", title);
    if (html != nullptr && html[0] != 0) {
        std::string text = HtmlToPlainText(html);
        if (!text.empty())
            fprintf(stderr, "%s\n\n", text.c_str());
    }
    for (;;) {
        char shown[PATH_BUFFER_SIZE];
        ExpandFullPath(destination[0] != 0 ? destination : ".", shown);
        fprintf(stderr, "Install to %s? [Y/n] (or type another folder): ", shown);
        fflush(stderr);
        char line[PATH_BUFFER_SIZE];
        if (!ReadTerminalLine(line, sizeof line, true))
            return false;
        if (line[0] == 0 || strcasecmp(line, "y") == 0 || strcasecmp(line, "yes") == 0)
            return true;
        if (strcasecmp(line, "n") == 0 || strcasecmp(line, "no") == 0)
            return false;
        // The shell is not there to expand a leading "~/".
        const char* home = getenv("HOME");
        if (line[0] == '~' && (line[1] == '/' || line[1] == 0) && home != nullptr)
            snprintf(destination, capacity, "%s%s", home, line + 1);
        else
            snprintf(destination, capacity, "%s", line);
    }
}
