// UTF-8 validation and conversion for stored names, and the reduction of command-line paths
// to relative stored names.
#include "pack/pack_names.h"

#include <vector>

#include "platform/charset.h"

// Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5 and above would go
// past U+10FFFF, so both fall into the refusing branch.
bool IsValidUtf8(const char* text, size_t size) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    size_t i = 0;
    while (i < size) {
        uint8_t b = p[i];
        if (b < 0x80) {
            i++;
            continue;
        }
        size_t extra;
        uint32_t cp, min;
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1, cp = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2, cp = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3, cp = b & 0x07, min = 0x10000;
        } else {
            return false;
        }
        // Counts the bytes after the lead byte without computing i + extra. A lone 0xE2 as the
        // last byte leaves 0 bytes where 2 are needed, so the text is refused.
        if (size - i - 1 < extra)
            return false;
        for (size_t k = 1; k <= extra; k++) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // min catches overlong forms the lead byte alone cannot: E0 80 80 decodes to 0, which is
        // below 0x800.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += 1 + extra;
    }
    return true;
}

std::string WideToUtf8(const wchar16* wide) {
    std::string out;
    for (size_t i = 0; wide[i] != 0; i++) {
        uint32_t cp = wide[i];
        // Joins a surrogate pair. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which
        // is then written as four bytes. Reading wide[i + 1] stays in bounds, because at worst it
        // is the terminator.
        if (cp >= 0xD800 && cp <= 0xDBFF && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            i++;
        }
        if (cp < 0x80) {
            out += (char)cp;
        } else if (cp < 0x800) {
            out += (char)(0xC0 | (cp >> 6));
            out += (char)(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += (char)(0xE0 | (cp >> 12));
            out += (char)(0x80 | ((cp >> 6) & 0x3F));
            out += (char)(0x80 | (cp & 0x3F));
        } else {
            out += (char)(0xF0 | (cp >> 18));
            out += (char)(0x80 | ((cp >> 12) & 0x3F));
            out += (char)(0x80 | ((cp >> 6) & 0x3F));
            out += (char)(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

bool SystemNameToUtf8(const char* narrow, const wchar16* wide, std::string& out) {
#ifdef _WIN32
    // The narrow name is in the ANSI code page and may have lost characters; the wide one
    // has them all.
    if (wide != nullptr && wide[0] != 0) {
        out = WideToUtf8(wide);
        return true;
    }
    // Fallback when there is no wide name: converts the ANSI name to UTF-16 in a PATH_BUFFER_SIZE
    // buffer, then to UTF-8.
    std::vector<wchar16> buffer(PATH_BUFFER_SIZE);
    if (!AnsiToWide(narrow, buffer.data(), buffer.size()))
        return false;
    out = WideToUtf8(buffer.data());
    return true;
#else
    (void)wide;
    // POSIX names are copied as they are and accepted only if they are valid UTF-8.
    out = narrow;
    return IsValidUtf8(out.data(), out.size());
#endif
}

std::string StoredPathOf(const std::string& utf8Path) {
    std::vector<std::string> parts;
    size_t start = 0;
    // A drive prefix never belongs to the stored name.
    if (utf8Path.size() >= 2 && utf8Path[1] == ':' &&
        ((utf8Path[0] >= 'A' && utf8Path[0] <= 'Z') || (utf8Path[0] >= 'a' && utf8Path[0] <= 'z')))
        start = 2;
    // Uses <= so the part after the last separator is read too; a trailing separator yields an
    // empty part, which is skipped. "C:/a/./b/../c" skips the drive, then the empty part, keeps a,
    // skips ".", drops b at "..", keeps c, and gives "a\c".
    while (start <= utf8Path.size()) {
        size_t end = utf8Path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = utf8Path.size();
        std::string part = utf8Path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string stored;
    for (size_t i = 0; i < parts.size(); i++) {
        if (i != 0)
            stored += '\\';
        stored += parts[i];
    }
    return stored;
}
