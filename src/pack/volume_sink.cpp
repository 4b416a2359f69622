// Volume files and their names. The next name always comes from the extractor's own naming
// function, so the packer cannot drift from what the reader will look for.
#include "pack/volume_sink.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "archive/format.h"
#include "archive/volume.h"
#include "pack/input_scan.h"
#include "platform/paths.h"
#include "platform/platform_types.h"

namespace {

const char PART_WORD[] = "part";
const size_t PART_WORD_SIZE = 4;

bool IsDigitChar(char c) {
    return c >= '0' && c <= '9';
}

// text (of size bytes) is "part" (any case) followed by at least one digit and nothing else.
bool IsPartNumber(const char* text, size_t size) {
    // The size must exceed the four letters, so at least one digit follows. For example, "Part12"
    // matches, while "part" and "part1a" do not.
    if (size <= PART_WORD_SIZE || CompareNoCaseN(text, PART_WORD, PART_WORD_SIZE) != 0)
        return false;
    for (size_t i = PART_WORD_SIZE; i < size; i++)
        if (!IsDigitChar(text[i]))
            return false;
    return true;
}

}  // namespace

bool ParseVolumeSize(const std::string& text, uint64_t& size) {
    uint64_t value = 0;
    size_t i = 0;
    for (; i < text.size() && IsDigitChar(text[i]); i++) {
        // The check guarantees that value * 10 + 9 still fits in 64 bits.
        if (value > (UINT64_MAX - 9) / 10)
            return false;
        value = value * 10 + (uint64_t)(text[i] - '0');
    }
    if (i == 0)
        return false;
    unsigned shift = 0;
    // A suffix is allowed only as the single last character. For example, "64k" gives 65536, and
    // "64kb" fails.
    if (i + 1 == text.size()) {
        switch (tolower((unsigned char)text[i])) {
        case 'k': shift = 10; break;
        case 'm': shift = 20; break;
        case 'g': shift = 30; break;
        default: return false;
        }
    } else if (i != text.size()) {
        return false;
    }
    // Refuses values whose shift would lose high bits. "4k" passes the minimum, while "4000" does
    // not.
    if (value > (UINT64_MAX >> shift))
        return false;
    size = value << shift;
    return size >= MIN_VOLUME_SIZE;
}

std::string FirstVolumeName(const std::string& archive, bool partNumbering) {
    if (!partNumbering || archive.empty())
        return archive;
    const char* path = archive.c_str();
    const char* namePart = NamePart(path);
    const char* dot = FindExtension(path);
    size_t stemEnd = dot != nullptr ? (size_t)(dot - path) : archive.size();
    // "arc.part3.zep" and "arc.part3" already count.
    if (dot != nullptr && IsPartNumber(dot + 1, strlen(dot + 1)))
        return archive;
    // Looks for the last dot between the start of the file name and its extension, so
    // "arc.part3.zep" is found through ".part3". Dots in directory names are not considered.
    const char* stem = namePart;
    const char* stemDot = nullptr;
    for (const char* p = stem; p < path + stemEnd; p++)
        if (*p == '.')
            stemDot = p;
    if (stemDot != nullptr && IsPartNumber(stemDot + 1, (size_t)(path + stemEnd - stemDot - 1)))
        return archive;
    std::string first = archive.substr(0, stemEnd) + ".part1" + archive.substr(stemEnd);
    // A name that would not fit in the buffer OpenNext copies it into gives empty, which makes
    // Create fail.
    return first.size() < PATH_BUFFER_SIZE ? first : std::string();
}

VolumeSink::VolumeSink(uint64_t volumeSize, bool partNumbering)
    : endReserve(BLOCK_HEADER_SIZE), volumeSize(volumeSize), partNumbering(partNumbering) {}

VolumeSink::~VolumeSink() {}

bool VolumeSink::Create(const std::string& archive) {
    std::string first = FirstVolumeName(archive, partNumbering);
    // A sink makes its set only once: a second Create fails because names is no longer empty.
    if (first.empty() || !names.empty() || !current.Create(first.c_str()))
        return false;
    names.push_back(first);
    return true;
}

bool VolumeSink::OpenNext() {
    if (names.empty() || !current.CloseUnnamed())
        return false;
    // Temporary paths are kept in the same order as names, so each one is later renamed to the
    // name at the same index.
    temporaryNames.push_back(current.TemporaryPath());
    char next[PATH_BUFFER_SIZE];
    if (names.back().size() >= sizeof next)
        return false;
    strcpy(next, names.back().c_str());
    // The extension scheme counts .z00 to .z99; after that the letter itself would run on
    // into punctuation, which some systems refuse in names.
    bool made = MakeNextVolumeName(next, sizeof next, partNumbering);
    const char* dot = FindExtension(next);
    // A made name can still end the set: in the extension scheme the character after the dot must
    // be a letter or digit, and a name already used would overwrite an earlier volume. namesRanOut
    // tells these cases apart from a file that could not be created.
    if (!made || (!partNumbering && (dot == nullptr || !isalnum((unsigned char)dot[1]))) ||
        std::find(names.begin(), names.end(), std::string(next)) != names.end()) {
        namesRanOut = true;
        return false;
    }
    if (!current.Create(next))
        return false;
    names.push_back(next);
    return true;
}

bool VolumeSink::Close() {
    if (!current.CloseUnnamed())
        return false;
    temporaryNames.push_back(current.TemporaryPath());
    // A failed rename stops here. Earlier volumes keep their final names, and the rest keep their
    // temporary paths for Discard.
    for (size_t i = 0; i < temporaryNames.size() && i < names.size(); i++) {
        std::error_code ec;
        std::filesystem::rename(FsPathOf(temporaryNames[i], std::u16string()), FsPathOf(names[i], std::u16string()),
                                ec);
        if (ec)
            return false;
        // Cleared so that Discard leaves a renamed volume in place.
        temporaryNames[i].clear();
    }
    // The last one is named now: its sink must not delete it.
    current.Forget();
    return true;
}

void VolumeSink::Discard() {
    current.Discard();
    // Only entries that still hold a temporary path are deleted. Volumes already renamed by Close
    // are left.
    for (const std::string& name : temporaryNames)
        if (!name.empty())
            remove(name.c_str());
    temporaryNames.clear();
}

uint64_t VolumeSink::Room() const {
    // Position plus the end reserve is measured against the volume size and clamped to 0 once the
    // volume is full.
    uint64_t used = current.Position() + endReserve;
    return used < volumeSize ? volumeSize - used : 0;
}

uint64_t VolumeSink::RoomOfFreshVolume() const {
    // A fresh volume starts with the marker and the main header with version, and keeps the end
    // reserve free.
    uint64_t start = MARKER_SIZE + MAIN_HEADER_SIZE_WITH_VERSION + endReserve;
    return start < volumeSize ? volumeSize - start : 0;
}

bool VolumeSink::Write(const void* data, size_t size) {
    // The limit is the whole volume size rather than Room, so the end block itself may be written
    // into the reserved space.
    if (current.Position() + size > volumeSize)
        return false;
    return current.Write(data, size);
}
