// The volume switch and the two volume naming schemes. The reader's file is closed and
// reopened on the next volume; the entry's record carries over and the stream gets a hand-over
// record (its decryption state and unpacked CRC stay), so the decoder never notices the boundary.
#include "archive/volume.h"

#include <string.h>

#include "archive/archive_reader.h"
#include "platform/charset.h"
#include "platform/paths.h"
#include "run/error_reporter.h"
#include "run/front_end.h"
#include "run/messages.h"

namespace {

const char VOLUME_EXTENSION[] = "zep";
// Packed-data CRCs are only stored by archivers of this version or later.
const uint8_t PACKED_CRC_FROM_VERSION = 20;
const uint32_t NO_PACKED_CRC = 0xFFFFFFFFu;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The next character code; names may hold any byte, so this wraps instead of overflowing.
char NextCode(char c) {
    return (char)(uint8_t)((uint8_t)c + 1);
}

// First, in both schemes: a name without an extension, with an empty one, or with the
// module's own gets "zep", so that setup.exe is followed by setup.z00 or setup.part2.zep.
bool NormaliseExtension(char* name, size_t capacity) {
    size_t length = strlen(name);
    char* dot = FindExtension(name);
    if (dot == nullptr) {
        if (length + 1 + strlen(VOLUME_EXTENSION) >= capacity)
            return false;
        name[length] = '.';
        strcpy(name + length + 1, VOLUME_EXTENSION);
        return true;
    }
    if (dot[1] == 0 || CompareNoCase(dot + 1, "exe") == 0 || CompareNoCase(dot + 1, "sfx") == 0) {
        if ((size_t)(dot + 1 - name) + strlen(VOLUME_EXTENSION) >= capacity)
            return false;
        strcpy(dot + 1, VOLUME_EXTENSION);
    }
    return true;
}

bool NextPartNumberName(char* name, size_t capacity) {
    size_t length = strlen(name);
    if (length == 0)
        return false;
    size_t p = VolumeNumberPosition(name);
    for (;;) {
        name[p] = NextCode(name[p]);
        if (name[p] != '9' + 1)
            return true;
        name[p] = '0';
        if (p == 0 || !IsDigit(name[p - 1])) {
            // One more digit: "part9" becomes "part10". Insert right after the position left.
            size_t at = p;
            if (length + 1 >= capacity)
                return false;
            memmove(name + at + 1, name + at, length - at + 1);
            name[at] = '1';
            return true;
        }
        p--;
    }
}

bool NextExtensionName(char* name, size_t capacity) {
    char* dot = FindExtension(name);
    if (dot == nullptr)
        return false;
    size_t dotIndex = (size_t)(dot - name);
    if (!(dot[1] != 0 && IsDigit(dot[2]) && IsDigit(dot[3]))) {
        // ".zep" -> ".z00"; a shorter extension grows to three characters.
        if (dotIndex + 4 >= capacity)
            return false;
        bool ends = dot[2] == 0 || dot[3] == 0;
        dot[2] = '0';
        dot[3] = '0';
        if (ends)
            dot[4] = 0;
        return true;
    }
    char* p = dot + 3;
    for (;;) {
        *p = NextCode(*p);
        if (*p != '9' + 1)
            return true;
        if (p - 1 == dot) {
            *p = 'A';
            return true;
        }
        *p = '0';
        p--;
    }
}

void CheckNextVolume(ArchiveReader& reader) {
    if (reader.CheckArchive(true))
        return;
    ReportMessage(reader.name, MessageText(MSG_BAD_ARCHIVE));
    AbortRun(EXITCODE_STOPPED);
}

// Closes the volume left and opens the next one, asking the user
// when neither naming scheme finds it. False (message 119) with the old volume reopened.
bool OpenNextVolume(ArchiveReader& reader, bool partNumbering) {
    char leftName[PATH_BUFFER_SIZE];
    wchar16 leftWideName[PATH_BUFFER_SIZE];
    CopyBounded(leftName, reader.name, sizeof leftName);
    WideCopyBounded(leftWideName, reader.wideName, PATH_BUFFER_SIZE);
    int64_t position = reader.Position();
    reader.Close();

    char next[PATH_BUFFER_SIZE];
    CopyBounded(next, leftName, sizeof next);
    // A name that cannot grow stays the volume just left, which must not be opened again as
    // its own follower.
    bool named = MakeNextVolumeName(next, sizeof next, partNumbering);
    bool triedExtensionScheme = false;
    for (;;) {
        if (named && reader.OpenExisting(next, nullptr))
            return true;
        if (!triedExtensionScheme) {
            triedExtensionScheme = true;
            char alt[PATH_BUFFER_SIZE];
            CopyBounded(alt, leftName, sizeof alt);
            if (MakeNextVolumeName(alt, sizeof alt, false) && reader.OpenExisting(alt, nullptr))
                return true;
        }
        if (!AskNextVolume(next, (int)sizeof next))
            break;
        next[sizeof next - 1] = 0;
        named = true;
    }

    ReportMessage(leftName, MessageText(MSG_VOLUME_ABSENT));
    if (reader.OpenExisting(leftName, leftWideName[0] != 0 ? leftWideName : nullptr))
        reader.Seek(FILE_BEGIN, position);
    return false;
}

}  // namespace

size_t VolumeNumberPosition(const char* name) {
    size_t length = strlen(name);
    if (length == 0)
        return 0;
    size_t last = length - 1;
    while (last > 0 && !IsDigit(name[last]))
        last--;
    size_t q = last;
    while (q > 0 && IsDigit(name[q]))
        q--;
    // A second run of digits in the same dot-separated piece, after the name's first dot,
    // holds the volume number: "arc.part1x2.zep" counts with the 1.
    while (q > 0 && name[q] != '.') {
        if (IsDigit(name[q])) {
            const char* firstDot = strchr(NamePart(name), '.');
            if (firstDot != nullptr && name + q > firstDot)
                last = q;
            break;
        }
        q--;
    }
    return last;
}

bool MakeNextVolumeName(char* name, size_t capacity, bool partNumbering) {
    if (capacity == 0)
        return false;
    char saved[PATH_BUFFER_SIZE];
    if (strlen(name) >= sizeof saved)
        return false;
    CopyBounded(saved, name, sizeof saved);
    bool made = NormaliseExtension(name, capacity) &&
                (partNumbering ? NextPartNumberName(name, capacity) : NextExtensionName(name, capacity));
    if (!made)
        CopyBounded(name, saved, capacity);
    return made;
}

bool FindFirstVolumeName(const char* name, bool partNumbering, char* first, size_t capacity) {
    if (capacity < 2 || strlen(name) >= capacity)
        return false;
    const char* namePart = NamePart(name);
    if (partNumbering) {
        size_t last = VolumeNumberPosition(name);
        if (!IsDigit(name[last]) || name + last < namePart)
            return false;
        size_t start = last;
        while (start > 0 && IsDigit(name[start - 1]))
            start--;
        bool isFirst = name[last] == '1';
        for (size_t i = start; i < last; i++)
            isFirst = isFirst && name[i] == '0';
        if (isFirst)
            return false;
        CopyBounded(first, name, capacity);
        for (size_t i = start; i < last; i++)
            first[i] = '0';
        first[last] = '1';
        return PathExists(first, nullptr);
    }
    const char* dot = FindExtension(name);
    if (dot == nullptr || dot[1] == 0 || !IsDigit(dot[2]) || !IsDigit(dot[3]) || dot[4] != 0)
        return false;
    size_t stem = (size_t)(dot - name);
    if ((dot[1] | 0x20) != 'z' || stem + 5 > capacity)
        return false;
    static const char* const FIRST_EXTENSIONS[] = {".zep", ".exe", ".sfx", ""};
    for (const char* extension : FIRST_EXTENSIONS) {
        memcpy(first, name, stem);
        strcpy(first + stem, extension);
        if (PathExists(first, nullptr))
            return true;
    }
    return false;
}

bool SwitchToNextVolume(ArchiveReader& reader, VolumeHandOver* handOver) {
    uint32_t type = reader.currentBlockType;
    EntryHeader& header = type == SUB_BLOCK ? reader.sub : reader.file;
    bool continues = (type == FILE_BLOCK || type == SUB_BLOCK) && header.HasFlag(ENTRY_CONTINUED_IN_NEXT);

    if (handOver != nullptr && continues && header.unpackVersion >= PACKED_CRC_FROM_VERSION &&
        header.dataCrc != NO_PACKED_CRC && ~handOver->packedCrc != header.dataCrc)
        ReportMessage(reader.name, MessageText(MSG_PACKED_CRC_FAILED), header.name);

    if (!OpenNextVolume(reader, (reader.main.flags & MAIN_PART_NUMBERING) != 0))
        return false;
    CheckNextVolume(reader);
    AppendInfoLine(MessageText(MSG_EXTRACTING_FROM), NamePart(reader.name));

    bool found;
    if (continues)
        found = reader.FindBlockOfType((uint8_t)type) > 0;
    else
        found = reader.ReadBlockHeader() > 0;
    if (found && reader.currentBlockType == FILE_BLOCK) {
        if (reader.file.hostSystem >= HOST_FOREIGN_ATTRIBUTES_ON_SWITCH)
            reader.file.attributes = reader.IsDirectory() ? ATTRIBUTE_DIRECTORY : ATTRIBUTE_ARCHIVE;
        reader.Seek(FILE_BEGIN, (int64_t)((uint64_t)reader.nextBlockPos - (uint64_t)reader.file.packSize));
    }

    if (handOver != nullptr) {
        if (continues && !found) {
            // The new volume holds no continuation: the entry ends here rather than reading
            // whatever follows as its data; its CRC check reports the loss.
            handOver->continuedInNext = false;
            handOver->hasPiece = true;
            handOver->packedRemaining = 0;
        } else {
            handOver->continuedInNext = type != END_BLOCK && header.HasFlag(ENTRY_CONTINUED_IN_NEXT);
            handOver->hasPiece = type != END_BLOCK;
            handOver->packedRemaining = header.packSize;
        }
        handOver->archiveSize = reader.Length();
    }
    return true;
}
