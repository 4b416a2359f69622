// The string list: narrow strings one after another with optional UTF-16 twins, read back
// in order. (GrowArray lives in the header; heap calls live in the back ends.)
#include "platform/containers.h"

#include "platform/charset.h"

StringList::StringList() : readPos(0), wideReadPos(0), wideOwnerPos(0), stringCount(0) {}

// The narrow string's offset doubles as the key in wideOwners. Twins are stored in the same order
// as their strings, so NextString can match them up by walking both lists side by side.
int32_t StringList::AddString(const char* narrow, const wchar16* wide) {
    int32_t offset = chars.count;
    int32_t length = (int32_t)strlen(narrow) + 1;
    chars.AddItems(length);
    memcpy(chars.items + offset, narrow, (size_t)length);
    // An empty twin is not stored at all, so NextString later reports null for it, the same as for
    // a string added without one.
    if (wide != nullptr && wide[0] != 0) {
        wideOwners.Push(offset);
        int32_t wideOffset = wideChars.count;
        int32_t wideLength = (int32_t)WideLength(wide) + 1;
        wideChars.AddItems(wideLength);
        memcpy(wideChars.items + wideOffset, wide, sizeof(wchar16) * (size_t)wideLength);
    }
    stringCount++;
    return offset;
}

void StringList::Rewind() {
    readPos = 0;
    wideReadPos = 0;
    wideOwnerPos = 0;
}

bool StringList::NextString(const char** narrow, const wchar16** wide) {
    if (readPos >= chars.count) {
        *narrow = nullptr;
        if (wide != nullptr)
            *wide = nullptr;
        return false;
    }
    *narrow = chars.items + readPos;
    const wchar16* twin = nullptr;
    // A twin belongs to this string only when the next recorded owner offset equals readPos. This
    // is why wideReadPos and wideOwnerPos move forward only on a match.
    if (wideOwnerPos < wideOwners.count && wideOwners.items[wideOwnerPos] == readPos) {
        twin = wideChars.items + wideReadPos;
        wideReadPos += (int32_t)WideLength(twin) + 1;
        wideOwnerPos++;
    }
    if (wide != nullptr)
        *wide = twin;
    readPos += (int32_t)strlen(*narrow) + 1;
    return true;
}

bool StringList::NextStringCopy(char* narrow, wchar16* wide, size_t size) {
    const char* text;
    const wchar16* twin;
    // With a size of 0 nothing is written to either buffer, even at the end of the list.
    if (!NextString(&text, &twin)) {
        if (size > 0) {
            narrow[0] = 0;
            if (wide != nullptr)
                wide[0] = 0;
        }
        return false;
    }
    CopyBounded(narrow, text, size);
    if (wide != nullptr)
        WideCopyBounded(wide, EmptyIfNull(twin), size);
    return true;
}

void StringList::Reset() {
    Rewind();
    chars.Clear();
    wideChars.Clear();
    wideOwners.Clear();
    stringCount = 0;
}
