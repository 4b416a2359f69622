// Loading and looking up the translation block, and applying it to dialogs. The block is found by
// its marker between the program and the archive; the marker is assembled at run time so that the
// program's own bytes never contain it.
#include "sfx/win32/localization.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/crc32.h"
#include "platform/disk_file.h"
#include "sfx/settings.h"

// gLanguage.text stays null until a block is loaded, and Localize then passes texts through
// unchanged.
LanguageData gLanguage;

namespace {

// Up to 64 reads of 8192 bytes. Each read starts 16 bytes before the end of the last one, so a
// marker split across two reads is still found.
const int SEARCH_BLOCK = 8192;
const int SEARCH_READS = 64;
const int SEARCH_MARGIN = 16;
const int BLOCK_LIMIT = 65536;
const int LAST_ENTRY_LIMIT = 255;
const int DIALOG_TEXT_CAPACITY = 1024;
const int MAX_CHILDREN = 512;
const char FORM_FEED = 12;

// Kept apart and masked: joined, they would be found in the program itself.
const char BLOCK_MARK_HEAD[] = "**";
const char BLOCK_MARK_TAIL[] = "*messages***";
const int BLOCK_MARK_SIZE = 13;
const unsigned char ARCHIVE_MARK_MASKED[6] = {'Z' ^ 0x5A, 'e' ^ 0x5A, 'p' ^ 0x5A, '!' ^ 0x5A, 0x1A ^ 0x5A, 0x07 ^ 0x5A};

// The text is rewritten in place and never grows. \n, \", \\, \r and \t become their characters,
// and a backslash before anything else is kept. Every raw CR or LF becomes a form feed, which
// separates entries. An escaped \n therefore stays inside a value as a real line break.
void Unescape(char* text) {
    char* out = text;
    for (const char* p = text; *p != 0; p++) {
        if (p[0] == '\\') {
            char replaced = 0;
            switch (p[1]) {
            case 'n': replaced = '\n'; break;
            case '"': replaced = '"'; break;
            case '\\': replaced = '\\'; break;
            case 'r': replaced = '\r'; break;
            case 't': replaced = '\t'; break;
            default: break;
            }
            if (replaced != 0) {
                *out++ = replaced;
                p++;
                continue;
            }
        }
        *out++ = (*p == '\r' || *p == '\n') ? FORM_FEED : *p;
    }
    *out = 0;
}

// File offset of the block's marker, or -1 when the archive (or the end) comes first.
int64_t FindBlock(DiskFile& file) {
    char blockMark[BLOCK_MARK_SIZE];
    memcpy(blockMark, BLOCK_MARK_HEAD, 2);
    memcpy(blockMark + 2, BLOCK_MARK_TAIL, BLOCK_MARK_SIZE - 2);
    unsigned char archiveMark[6];
    for (int i = 0; i < 6; i++)
        archiveMark[i] = (unsigned char)(ARCHIVE_MARK_MASKED[i] ^ 0x5A);

    static char buffer[SEARCH_BLOCK];
    int64_t offset = 0;
    for (int reads = 0; reads < SEARCH_READS; reads++) {
        if (!file.TrySeek(FILE_BEGIN, offset))
            return -1;
        int32_t got = file.Read(buffer, SEARCH_BLOCK);
        // A read shorter than the 16-byte margin ends the search.
        if (got < SEARCH_MARGIN)
            return -1;
        // Only positions up to got - 16 are tested, so both compares stay inside the bytes read.
        // With got 8192, positions 0 to 8176 are tested and the next read starts 8176 bytes
        // further on.
        for (int i = 0; i <= got - SEARCH_MARGIN; i++) {
            if (memcmp(buffer + i, blockMark, BLOCK_MARK_SIZE) == 0)
                return offset + i;
            // Reaching the archive before the block means there is no block.
            if (memcmp(buffer + i, archiveMark, 6) == 0)
                return -1;
        }
        offset += got - SEARCH_MARGIN;
    }
    return -1;
}

// The value of the entry with this key, or null; *length receives how much of it to copy.
const char* FindEntry(const char* key, int* length) {
    const char* p = gLanguage.text;
    const char* end = p + gLanguage.size;
    while (p < end) {
        while (p < end && *p == FORM_FEED)
            p++;
        // An entry is the 8-character key, '=', '"' and a value that runs up to the next form
        // feed.
        if (end - p >= 10 && memcmp(p, key, 8) == 0 && p[8] == '=' && p[9] == '"') {
            const char* value = p + 10;
            const char* feed = (const char*)memchr(value, FORM_FEED, (size_t)(end - value));
            *length = feed != nullptr ? (int)(feed - value) + 1 : (int)(end - value);
            if (feed == nullptr && *length > LAST_ENTRY_LIMIT)
                *length = LAST_ENTRY_LIMIT;
            return value;
        }
        while (p < end && *p != FORM_FEED)
            p++;
    }
    return nullptr;
}

void CopyText(char* out, int capacity, const char* text) {
    // Callers that translate in place pass the same buffer, and then there is nothing to copy.
    if (out == text)
        return;
    int n = 0;
    for (; text[n] != 0 && n < capacity - 1; n++)
        out[n] = text[n];
    out[n] = 0;
}

void ReadScale(const char* resourceName, int* widthPercent, int* heightPercent) {
    char scale[64];
    // The scale is the entry keyed by an empty text in this dialog's context. "120*110" gives 120
    // and 110; a value without '*' leaves both at 100.
    Localize("", scale, sizeof scale, resourceName, TEXT_KIND_DIALOG);
    *widthPercent = 100;
    *heightPercent = 100;
    const char* star = strchr(scale, '*');
    if (star != nullptr) {
        *widthPercent = atoi(scale);
        *heightPercent = atoi(star + 1);
    }
}

void TranslateWindowText(HWND window, const char* resourceName) {
    char text[DIALOG_TEXT_CAPACITY];
    if (GetWindowTextA(window, text, sizeof text) <= 0)
        return;
    Localize(text, text, sizeof text, resourceName, TEXT_KIND_DIALOG);
    SetWindowTextA(window, text);
}

void LocalizeNewDialog(HWND dialog, const char* resourceName) {
    int widthPercent, heightPercent;
    ReadScale(resourceName, &widthPercent, &heightPercent);
    bool scaling = widthPercent != 100 || heightPercent != 100;

    RECT outer, client;
    GetWindowRect(dialog, &outer);
    GetClientRect(dialog, &client);
    // The border is the difference between the outer and client sizes, plus one.
    int borderWidth = (outer.right - outer.left) + 1 - (client.right - client.left);
    int borderHeight = (outer.bottom - outer.top) + 1 - (client.bottom - client.top);
    // Example: a client 300 wide at 120 percent becomes 360 plus the border.
    if (scaling)
        SetWindowPos(dialog, nullptr, 0, 0, client.right * widthPercent / 100 + borderWidth,
                     client.bottom * heightPercent / 100 + borderHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    TranslateWindowText(dialog, resourceName);
    // From here on, borderHeight excludes the dialog frame, which makes it the offset from the
    // outer top edge to the client area for the children.
    borderHeight -= GetSystemMetrics(SM_CYDLGFRAME);

    HWND first = GetWindow(dialog, GW_CHILD);
    HWND child = first;
    // At most 512 children are visited, and the walk stops if it comes back to the first.
    for (int i = 0; child != nullptr && i < MAX_CHILDREN; i++) {
        TranslateWindowText(child, resourceName);
        if (scaling) {
            RECT r;
            GetWindowRect(child, &r);
            // Child rectangles are in screen coordinates. They are made relative to the client
            // area, then scaled in position and size by the same percentages.
            int left = (r.left - outer.left - borderWidth / 2) * widthPercent / 100;
            int top = (r.top - outer.top - borderHeight) * heightPercent / 100;
            int width = (r.right - r.left + 1) * widthPercent / 100;
            int height = (r.bottom - r.top + 1) * heightPercent / 100;
            SetWindowPos(child, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        child = GetWindow(child, GW_HWNDNEXT);
        if (child == first)
            break;
    }
}

}  // namespace

void LoadLanguageData(const char* fileName) {
    char path[PATH_CAPACITY];
    // A bare name is looked for in the folder of the program's own file.
    if (strchr(fileName, '\\') == nullptr) {
        const char* moduleName = gSettings.moduleFileName;
        const char* slash = strrchr(moduleName, '\\');
        if (slash == nullptr)
            return;
        snprintf(path, sizeof path, "%.*s%s", (int)(slash + 1 - moduleName), moduleName, fileName);
    } else {
        snprintf(path, sizeof path, "%s", fileName);
    }
    DiskFile file;
    file.reportErrors = false;
    if (!file.OpenExisting(path))
        return;
    int64_t start = FindBlock(file);
    if (start >= 0 && file.TrySeek(FILE_BEGIN, start)) {
        char* text = (char*)malloc(BLOCK_LIMIT + 1024);
        if (text != nullptr) {
            int32_t got = file.Read(text, BLOCK_LIMIT);
            // got is at most BLOCK_LIMIT, so the terminator always falls inside the allocation.
            text[got > 0 ? got : 0] = 0;
            Unescape(text);
            gLanguage.text = text;
            gLanguage.size = (int)strlen(text);
        }
    }
    file.Close();
    // An "RTL" dialog resource forces right-to-left. Otherwise the translation of "LTR" in the
    // "LTR" context decides.
    if (FindResourceA(nullptr, "RTL", RT_DIALOG) != nullptr) {
        gLanguage.rightToLeft = true;
    } else {
        char direction[8];
        Localize("LTR", direction, sizeof direction, "LTR", TEXT_KIND_DIALOG);
        gLanguage.rightToLeft = strcmp(direction, "RTL") == 0;
    }
}

void Localize(const char* text, char* out, int capacity, const char* context, char kind) {
    if (capacity <= 0)
        return;
    if (gLanguage.text == nullptr) {
        CopyText(out, capacity, text);
        return;
    }
    // The key is the inverted CRC-32 of the kind byte, the context and the text, written as 8
    // lowercase hex digits. The same text in another context or kind gets another key.
    uint32_t crc = Crc32Update(0xFFFFFFFFu, &kind, 1);
    if (context != nullptr)
        crc = Crc32Update(crc, context, strlen(context));
    crc = Crc32Update(crc, text, strlen(text));
    char key[9];
    snprintf(key, sizeof key, "%08x", (unsigned)~crc);

    int length = 0;
    const char* value = FindEntry(key, &length);
    if (value == nullptr) {
        CopyText(out, capacity, text);
        return;
    }
    if (length > capacity - 1)
        length = capacity - 1;
    memcpy(out, value, (size_t)length);
    out[length] = 0;
    // The last quote ends the value, so the closing quote and the form feed after it are dropped.
    char* lastQuote = strrchr(out, '"');
    if (lastQuote != nullptr)
        *lastQuote = 0;
}

void LocalizeDialog(HWND dialog, UINT message, const char* resourceName) {
    // WM_SETFONT comes before WM_INITDIALOG, so the layout is mirrored before the texts are
    // placed.
    if (message == WM_SETFONT && gLanguage.rightToLeft) {
        SetWindowLongA(dialog, GWL_EXSTYLE, GetWindowLongA(dialog, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
    } else if (message == WM_INITDIALOG && gLanguage.text != nullptr) {
        LocalizeNewDialog(dialog, resourceName);
    }
}

void TranslateMessageText(char* text, int capacity) {
    // Message texts are keyed without a context.
    Localize(text, text, capacity, nullptr, TEXT_KIND_MESSAGE);
}
