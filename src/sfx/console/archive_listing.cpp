// Listing an archive: the entries are gathered first, so that every folder can be shown
// before what it holds (the packer stores folders after their contents), then printed as a
// table with a legend, or as JSON for tools.
#include "sfx/console/archive_listing.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/comment.h"
#include "archive/volume.h"
#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/shown_text.h"
#include "run/error_reporter.h"
#include "run/messages.h"
#include "sfx/console/entry_method.h"

namespace {

// One row of the listing, filled from the entry header and kept until every volume is read, so the
// rows can be sorted before printing.
struct ListedEntry {
    std::string name;      // '/' between the parts on POSIX, '\' on Windows
    int64_t size = 0;
    int64_t packed = 0;
    FileDateTime modified = {};
    uint32_t crc = 0;
    uint8_t hostSystem = 0;
    uint32_t attributes = 0;
    std::string method;
    bool folder = false;
    bool encrypted = false;
    // Cleared once a later part of the entry is found in the next volume.
    bool split = false;    // goes on in a later volume
};

// Names as the user's terminal shows them: the Unicode name when there is one, else the
// archived narrow name in the OEM code page.
std::string DisplayName(const EntryHeader& entry) {
    char buffer[PATH_BUFFER_SIZE * 3];
    if (entry.wideName[0] == 0 || !WideToAnsi(entry.wideName, buffer, sizeof buffer))
        OemToAnsi(entry.name, buffer, sizeof buffer);
#ifndef _WIN32
    // Slashes are used here so that the names shown and the ordering in ListsBefore see the same
    // separator as POSIX paths.
    for (char* p = buffer; *p != 0; p++)
        if (*p == '\\')
            *p = '/';
#endif
    return buffer;
}

// "-rwxr-xr-x" for a POSIX mode, "DRHSA" letters (a dot for each one unset) for Windows ones.
std::string ModeText(const ListedEntry& e) {
    if (e.hostSystem == HOST_UNIX) {
        const char* letters = "rwxrwxrwx";
        std::string text(10, '-');
        text[0] = e.folder ? 'd' : '-';
        // Bit i is tested as 0400 >> i, so i = 0 is the owner's read bit; a folder with mode 0755
        // shows "drwxr-xr-x".
        for (int i = 0; i < 9; i++)
            if ((e.attributes & (0400u >> i)) != 0)
                text[(size_t)i + 1] = letters[i];
        // Set-user-ID replaces the owner's x: 's' when x is set, 'S' when it is not, so 04755
        // shows "-rwsr-xr-x". The group and sticky bits below work the same way.
        if ((e.attributes & 04000) != 0)
            text[3] = text[3] == 'x' ? 's' : 'S';
        if ((e.attributes & 02000) != 0)
            text[6] = text[6] == 'x' ? 's' : 'S';
        if ((e.attributes & 01000) != 0)
            text[9] = text[9] == 'x' ? 't' : 'T';
        return text;
    }
    // Five blanks pad the text to the ten columns of a POSIX mode, and the letters fill positions
    // 5 to 9. Example: attributes 0x21 on a file give "     .R..A".
    std::string text = "     .....";
    const uint32_t bits[5] = {0x10, 0x01, 0x02, 0x04, 0x20};
    const char* letters = "DRHSA";
    bool folder = e.folder || (e.attributes & 0x10) != 0;
    for (int i = 0; i < 5; i++)
        if ((i == 0 && folder) || (i > 0 && (e.attributes & bits[i]) != 0))
            text[(size_t)i + 5] = letters[i];
    return text;
}

// Folders before what they hold: compare the names part by part.
bool ListsBefore(const ListedEntry& a, const ListedEntry& b) {
    // Separators compare as 1, below every printable character, so a folder's contents stay
    // together: "a/x" sorts before "a-b". When one name is a prefix of the other, the shorter
    // comes first, so folder "a" comes before "a/x".
    size_t n = std::min(a.name.size(), b.name.size());
    for (size_t i = 0; i < n; i++) {
        unsigned char x = (unsigned char)a.name[i], y = (unsigned char)b.name[i];
        if (x == '/' || x == '\\')
            x = 1;
        if (y == '/' || y == '\\')
            y = 1;
        if (x != y)
            return x < y;
    }
    return a.name.size() < b.name.size();
}

// Every mask is tried, so that each one that selects something is marked.
bool Selected(const ListOptions& options, const char* name) {
    // With no masks, every entry is listed.
    if (options.masks == nullptr || options.masks->Count() == 0)
        return true;
    bool selected = false;
    const char* mask = nullptr;
    options.masks->Rewind();
    // i counts masks in list order, matching the slots of maskHits; masks beyond the vector's size
    // are still tried but not marked.
    for (size_t i = 0; options.masks->NextString(&mask); i++) {
        if (!MaskMatches(mask, name))
            continue;
        selected = true;
        if (options.maskHits != nullptr && i < options.maskHits->size())
            (*options.maskHits)[i] = 1;
    }
    return selected;
}

void PrintJsonString(const std::string& text) {
    putchar('"');
    // Quotes, backslashes and control bytes are escaped; bytes from 0x80 upward pass unchanged.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\')
            printf("\\%c", c);
        else if (c < 0x20)
            printf("\\u%04x", c);
        else
            putchar(c);
    }
    putchar('"');
}

void PrintJson(const std::vector<ListedEntry>& entries) {
    printf("[");
    for (size_t i = 0; i < entries.size(); i++) {
        const ListedEntry& e = entries[i];
        const FileDateTime& t = e.modified;
        // Each element after the first is preceded by a comma, and every element starts on its own
        // line; an empty list prints "[]".
        printf("%s\n  {\"name\": ", i == 0 ? "" : ",");
        PrintJsonString(e.name);
        printf(", \"folder\": %s, \"size\": %lld, \"packed\": %lld, \"method\": \"%s\", "
               "\"crc32\": \"%08x\", \"modified\": \"%04d-%02d-%02dT%02d:%02d:%02d\", \"host\": %d, ",
               e.folder ? "true" : "false", (long long)e.size, (long long)e.packed, e.method.c_str(), e.crc,
               (int)t.year, (int)t.month, (int)t.day, (int)t.hour, (int)t.minute, (int)t.second,
               (int)e.hostSystem);
        if (e.hostSystem == HOST_UNIX)
            printf("\"mode\": \"%04o\", ", e.attributes & 07777);
        else
            printf("\"attributes\": %u, ", e.attributes);
        printf("\"encrypted\": %s}", e.encrypted ? "true" : "false");
    }
    printf("%s]\n", entries.empty() ? "" : "\n");
}

void PrintTable(const std::vector<ListedEntry>& entries, bool quiet) {
    if (!quiet)
        printf("%-10s %12s %12s %5s  %-16s  %-8s  %-9s  %s\n", "Mode", "Size", "Packed", "Ratio", "Modified",
               "CRC-32", "Method", "Name");
    int64_t totalSize = 0, totalPacked = 0;
    int files = 0;
    bool anyEncrypted = false, anySplit = false, anyUnknownMethod = false;
    for (const ListedEntry& e : entries) {
        const FileDateTime& t = e.modified;
        char ratio[8] = "";
        if (!e.folder && e.size > 0)
            snprintf(ratio, sizeof ratio, "%3d%%", (int)std::min<int64_t>(999, e.packed * 100 / e.size));
        char crc[9] = "";
        if (!e.folder)
            snprintf(crc, sizeof crc, "%08X", e.crc);
        // A name must not be able to drive the terminal: control characters are shown escaped.
        std::vector<char> shown(e.name.size() * 4 + 1);
        EscapeControlChars(e.name.c_str(), shown.data(), shown.size());
        // The suffixes '/', " *" and " +" match the legend printed after the totals.
        printf("%-10s %12lld %12lld %5s  %04d-%02d-%02d %02d:%02d  %-8s  %-9s  %s%s%s%s\n", ModeText(e).c_str(),
               (long long)e.size, (long long)e.packed, ratio, (int)t.year, (int)t.month, (int)t.day, (int)t.hour,
               (int)t.minute, crc, e.method.c_str(), shown.data(), e.folder ? "/" : "", e.encrypted ? " *" : "",
               e.split ? " +" : "");
        anyEncrypted = anyEncrypted || e.encrypted;
        anySplit = anySplit || e.split;
        // "packed" is what the probe gives when it cannot look inside the data, and it triggers
        // the legend's last line.
        anyUnknownMethod = anyUnknownMethod || e.method == "packed";
        // Sizes and the file count take files only, while the packed total takes every row.
        if (!e.folder) {
            totalSize += e.size;
            files++;
        }
        totalPacked += e.packed;
    }
    if (quiet)
        return;
    char ratio[8] = "";
    if (totalSize > 0)
        snprintf(ratio, sizeof ratio, "%3d%%", (int)std::min<int64_t>(999, totalPacked * 100 / totalSize));
    printf("%-10s %12lld %12lld %5s  %d file%s\n", "", (long long)totalSize, (long long)totalPacked, ratio, files,
           files == 1 ? "" : "s");
    if (anyEncrypted || anySplit)
        printf("%s%s%s\n", anyEncrypted ? "* encrypted" : "", anyEncrypted && anySplit ? "   " : "",
               anySplit ? "+ continues in the next volume" : "");
    if (anyUnknownMethod)
        printf("packed: encrypted, or continues a solid stream; its method shows only when decoded\n");
}

}  // namespace

int ListArchive(const char* path, const ListOptions& options) {
    ExtractOptions readOptions;
    ArchiveReader reader(&readOptions);
    if (!reader.OpenArchive(path, nullptr)) {
        // The exit code is raised to EXITCODE_STOPPED when the archive cannot be opened, and that
        // code is returned.
        RaiseExitCode(EXITCODE_STOPPED);
        return gRun.exitCode;
    }
    std::vector<ListedEntry> entries;
    MethodProbe probe;
    // A continuation block belongs to the last entry that was not itself a continuation; when that
    // entry was filtered out, its later parts are ignored as well.
    bool lastSelected = false;  // the entry a continuation in the next volume belongs to
    while (reader.IsOpen() && reader.ReadBlockHeader() > 0) {
        if (reader.currentBlockType == END_BLOCK) {
            // Another volume follows: list its entries too.
            if ((reader.end.flags & END_NEXT_VOLUME) == 0 || !SwitchToNextVolume(reader, nullptr))
                break;
            // After the switch, reading resumes at blockPos in the volume now open.
            reader.Seek(FILE_BEGIN, reader.blockPos);
            continue;
        }
        if (reader.currentBlockType == FILE_BLOCK && reader.file.HasFlag(ENTRY_CONTINUED_FROM_PREV)) {
            // The rest of an entry listed in an earlier volume.
            if (lastSelected && !entries.empty()) {
                // Parts found in later volumes add their packed size, and the CRC is taken from
                // the latest part.
                entries.back().packed += reader.file.packSize;
                entries.back().crc = reader.file.dataCrc;
                entries.back().split = false;
            }
        } else if (reader.currentBlockType == FILE_BLOCK) {
            const EntryHeader& h = reader.file;
            ListedEntry e;
            e.name = DisplayName(h);
            lastSelected = Selected(options, e.name.c_str());
            if (!lastSelected) {
                // The skip happens here because continue passes over the SkipToNextBlock at the
                // end of the loop.
                reader.SkipToNextBlock();
                continue;
            }
            e.size = h.unpSize;
            e.packed = h.packSize;
            e.modified = h.modified;
            e.crc = h.dataCrc;
            e.hostSystem = h.hostSystem;
            e.attributes = h.attributes;
            e.folder = reader.IsDirectory();
            e.encrypted = h.HasFlag(ENTRY_ENCRYPTED);
            e.split = h.HasFlag(ENTRY_CONTINUED_IN_NEXT);
            // Describe may leave the reader anywhere, so the loop relies on SkipToNextBlock below
            // to reach the next header.
            e.method = probe.Describe(reader, h);
            entries.push_back(e);
        }
        reader.SkipToNextBlock();
    }
    // A stable sort keeps the archive's order among rows whose names compare equal.
    std::stable_sort(entries.begin(), entries.end(), ListsBefore);
    if (options.json)
        PrintJson(entries);
    else
        PrintTable(entries, options.quiet);
    return gRun.exitCode;
}

bool PrintArchiveScript(const char* path) {
    char* text = nullptr;
    int32_t length = 0;
    ReadSfxComment(path, &text, &length);
    if (text == nullptr || length <= 0)
        return false;
    fwrite(text, 1, (size_t)length, stdout);
    // length is at least 1 here, so the last byte can be read; a newline is added when the script
    // lacks one.
    if (text[length - 1] != '\n')
        putchar('\n');
    HeapRelease(text);
    return true;
}
