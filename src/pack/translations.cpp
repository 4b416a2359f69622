// Building the translation block of a Windows installer from a UTF-8 source file. The module
// compares keys computed from the English texts as it sees them, in the ANSI code page, so
// every text is turned into Windows-1252 before its key is taken and before it is written.
#include "pack/translations.h"

#include <stdio.h>
#include <string.h>

#include <set>

#include "archive/format.h"
#include "pack/pack_report.h"
#include "platform/charset.h"
#include "platform/crc32.h"

namespace {

const char BLOCK_MARK[] = "***messages**";  // what the module searches for
const size_t BLOCK_MARK_SIZE = 13;
const char ENTRY_END[] = "\r\n";
// The module's search for the block: reads of this size, overlapping by the margin.
const int64_t SEARCH_BLOCK = 8192;
const int SEARCH_READS = 64;
const int64_t SEARCH_MARGIN = 16;
const uint8_t ARCHIVE_MARK_START_SIZE = 6;  // the archive marker without its last byte
// The module's buffers for a looked-up text: 256 for messages, 1024 for dialog texts; the
// closing double quote and the line end must fit as well.
const size_t MESSAGE_ROOM = 255 - 2;
const size_t DIALOG_ROOM = 1023 - 2;

// Windows-1252 bytes 0x80..0x9F; 0 where the code page has no character.
const uint16_t CP1252_HIGH[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool UnitTo1252(wchar16 unit, char& out) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
        out = (char)(uint8_t)unit;
        return true;
    }
    for (int i = 0; i < 32; i++)
        if (CP1252_HIGH[i] != 0 && CP1252_HIGH[i] == unit) {
            out = (char)(uint8_t)(0x80 + i);
            return true;
        }
    return false;
}

std::string Hex4(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "U+%04X", (unsigned)value);
    return text;
}

// UTF-8 to Windows-1252; false with problem set when a character has no place there.
// Invalid UTF-8 arrives as U+FFFD, which has none either.
bool Utf8To1252(const std::string& utf8, std::string& out, std::string& problem) {
    std::vector<wchar16> wide(utf8.size() + 1);
    Utf8ToWideLenient(utf8.c_str(), wide.data(), wide.size());
    out.clear();
    for (size_t i = 0; i < wide.size() && wide[i] != 0; i++) {
        char c;
        if (!UnitTo1252(wide[i], c)) {
            problem = wide[i] == 0xFFFD ? "invalid UTF-8 or a character Windows-1252 cannot hold"
                                        : "the character " + Hex4(wide[i]) + " has no place in Windows-1252";
            return false;
        }
        out += c;
    }
    return true;
}

char EscapedChar(char c) {
    switch (c) {
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case '"': return '"';
    case '\\': return '\\';
    case '=': return '=';
    default: return 0;
    }
}

// A backslash before any other character stands for itself, as in the module.
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        char replaced = text[i] == '\\' && i + 1 < text.size() ? EscapedChar(text[i + 1]) : 0;
        if (replaced != 0) {
            out += replaced;
            i++;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The block's own escapes; raw line ends would end the entry.
std::string EscapeForBlock(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

// Other control bytes would split the entry (form feed), end the block (zero) or could form
// the start of the archive marker the module stops at.
bool HasControlBytes(const std::string& text) {
    for (char c : text) {
        uint8_t b = (uint8_t)c;
        if (b < 0x20 && b != '\n' && b != '\r' && b != '\t')
            return true;
    }
    return false;
}

bool IsScale(const std::string& value) {
    size_t star = value.find('*');
    if (star == std::string::npos || star == 0 || star + 1 == value.size())
        return false;
    for (size_t i = 0; i < value.size(); i++)
        if (i != star && (value[i] < '0' || value[i] > '9'))
            return false;
    return value.size() <= 9;
}

struct Entry {
    char kind = 0;
    std::string context, english, translation;  // Windows-1252
};

// One non-blank, non-comment line; false with problem set.
bool ParseLine(const std::string& line, Entry& entry, std::string& problem) {
    entry.kind = line[0];
    if (entry.kind != 's' && entry.kind != '$') {
        problem = "an entry starts with s (message text) or $ (dialog text)";
        return false;
    }
    size_t bar = line.find('|');
    if (bar == std::string::npos) {
        problem = "no '|' after the kind and context";
        return false;
    }
    size_t eq = std::string::npos;
    for (size_t i = bar + 1; i < line.size(); i++) {
        if (line[i] == '\\')
            i++;
        else if (line[i] == '=') {
            eq = i;
            break;
        }
    }
    if (eq == std::string::npos) {
        problem = "no '=' between the English text and its translation";
        return false;
    }
    if (!Utf8To1252(line.substr(1, bar - 1), entry.context, problem) ||
        !Utf8To1252(Unescape(line.substr(bar + 1, eq - bar - 1)), entry.english, problem) ||
        !Utf8To1252(Unescape(line.substr(eq + 1)), entry.translation, problem))
        return false;
    if (entry.kind == 's' && !entry.context.empty()) {
        problem = "message texts take no context: write s|English=Translation";
        return false;
    }
    if (entry.kind == '$' && entry.context.empty()) {
        problem = "dialog texts need the dialog's resource name: $NAME|English=Translation";
        return false;
    }
    if (HasControlBytes(entry.context) || HasControlBytes(entry.english) ||
        HasControlBytes(entry.translation)) {
        problem = "control characters other than \\n, \\r and \\t cannot be used";
        return false;
    }
    if (entry.kind == '$' && entry.english.empty() && !IsScale(entry.translation)) {
        problem = "a scale entry takes WIDTH*HEIGHT in percent, such as 120*100";
        return false;
    }
    return true;
}

std::string LineProblem(int number, const std::string& problem) {
    return "line " + std::to_string(number) + ": " + problem;
}

}  // namespace

uint32_t TranslationKey(char kind, const std::string& context, const std::string& english) {
    uint32_t crc = Crc32Update(0xFFFFFFFFu, &kind, 1);
    crc = Crc32Update(crc, context.data(), context.size());
    return ~Crc32Update(crc, english.data(), english.size());
}

bool BuildTranslationBlock(const char* source, size_t size, std::vector<uint8_t>& block,
                           std::string& problem) {
    std::string text(source, size);
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    if (text.find('\0') != std::string::npos) {
        problem = "the file holds a zero byte; it must be UTF-8 text";
        return false;
    }
    std::string out(BLOCK_MARK);
    out += ENTRY_END;
    std::set<uint32_t> keys;
    int number = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        number++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        Entry entry;
        if (!ParseLine(line, entry, problem)) {
            problem = LineProblem(number, problem);
            return false;
        }
        uint32_t key = TranslationKey(entry.kind, entry.context, entry.english);
        if (!keys.insert(key).second) {
            // The module takes the first entry of a key; a second one would be ignored.
            problem = LineProblem(number, "this text has been translated on an earlier line");
            return false;
        }
        if (entry.translation.size() > (entry.kind == 's' ? MESSAGE_ROOM : DIALOG_ROOM))
            PackWarning("translations line %d: the translation is longer than the module shows (%u bytes); "
                        "it will be cut",
                        number, (unsigned)(entry.kind == 's' ? MESSAGE_ROOM : DIALOG_ROOM));
        char keyText[16];
        snprintf(keyText, sizeof keyText, "%08x", (unsigned)key);
        out += keyText;
        out += "=\"";
        out += EscapeForBlock(entry.translation);
        out += "\"";
        out += ENTRY_END;
    }
    if (keys.empty())
        PackWarning("the translations file holds no entries");
    if (out.size() + 1 > TRANSLATION_BLOCK_LIMIT) {
        problem = "the translations take " + std::to_string(out.size() + 1) +
                  " bytes; the module reads at most " + std::to_string(TRANSLATION_BLOCK_LIMIT);
        return false;
    }
    block.assign(out.begin(), out.end());
    block.push_back(0);
    return true;
}

bool LoadTranslationBlock(const char* path, std::vector<uint8_t>& block, std::string& problem) {
    FILE* file = fopen(path, "rb");
    if (file == nullptr) {
        problem = "cannot open it";
        return false;
    }
    std::string text;
    char chunk[16384];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) {
        problem = "cannot read it";
        return false;
    }
    return BuildTranslationBlock(text.data(), text.size(), block, problem);
}

int64_t FindTranslationBlock(const uint8_t* bytes, size_t size) {
    const uint8_t* archiveMark = MarkerBytes();
    int64_t offset = 0;
    for (int reads = 0; reads < SEARCH_READS; reads++) {
        if (offset >= (int64_t)size)
            return -1;
        int64_t got = (int64_t)size - offset < SEARCH_BLOCK ? (int64_t)size - offset : SEARCH_BLOCK;
        if (got < SEARCH_MARGIN)
            return -1;
        const uint8_t* buffer = bytes + offset;
        for (int64_t i = 0; i <= got - SEARCH_MARGIN; i++) {
            if (memcmp(buffer + i, BLOCK_MARK, BLOCK_MARK_SIZE) == 0)
                return offset + i;
            if (memcmp(buffer + i, archiveMark, ARCHIVE_MARK_START_SIZE) == 0)
                return -1;
        }
        offset += got - SEARCH_MARGIN;
    }
    return -1;
}

bool AttachTranslationBlock(std::vector<uint8_t>& module, const std::vector<uint8_t>& block,
                            std::string& problem) {
    size_t at = module.size();
    if (at + block.size() > (size_t)MARKER_SEARCH_LAST_OFFSET) {
        problem = "the module and the translations take more than " + std::to_string(MARKER_SEARCH_LAST_OFFSET) +
                  " bytes, so the archive after them would not be found";
        return false;
    }
    // Search as the module will, with the archive's marker right after the block.
    std::vector<uint8_t> file(module);
    file.insert(file.end(), block.begin(), block.end());
    file.insert(file.end(), MarkerBytes(), MarkerBytes() + MARKER_SIZE);
    int64_t found = FindTranslationBlock(file.data(), file.size());
    if (found != (int64_t)at) {
        problem = found >= 0 ? "the module already holds a translation block, which it would use instead"
                             : "the module would not find the translations at byte " + std::to_string(at);
        return false;
    }
    module.swap(file);
    module.resize(at + block.size());
    return true;
}
