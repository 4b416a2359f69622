// Reading PE headers held in memory and rewriting the resource section in place, moving the
// base relocation table that linkers put after it.
#include "pack/pe_image.h"

#include "pack/le_bytes.h"

namespace {

const uint16_t MAGIC_PE32 = 0x10B;
const uint16_t MAGIC_PE32_PLUS = 0x20B;
const size_t FILE_HEADER_SIZE = 20;
const size_t SECTION_HEADER_SIZE = 40;
// Upper limits the parser accepts for the section count and the data directory count.
const uint32_t MAX_SECTIONS = 96;
const uint32_t MAX_DIRECTORIES = 16;
// Sections with this flag count toward the header's size of initialized data, which
// ReplaceResourceSection adjusts.
const uint32_t SCN_INITIALIZED_DATA = 0x40;
// Offsets inside the optional header; they differ between PE32 and PE32+ only from the stack
// sizes on.
const size_t OPT_INITIALIZED_DATA = 8;
const size_t OPT_SECTION_ALIGNMENT = 32;
const size_t OPT_FILE_ALIGNMENT = 36;
const size_t OPT_SIZE_OF_IMAGE = 56;
const size_t OPT_SIZE_OF_HEADERS = 60;
const size_t OPT_CHECKSUM = 64;
// The count field sits 16 bytes later in PE32+, whose four stack and heap size fields are 8 bytes
// each instead of 4.
const size_t OPT_DIRECTORY_COUNT_32 = 92;
const size_t OPT_DIRECTORY_COUNT_64 = 108;

// v & (v - 1) clears the lowest set bit: 512 gives 0, and 768 gives 512, which is not a power of
// two.
bool IsPowerOfTwo(uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

bool Fail(std::string& problem, const char* text) {
    problem = text;
    return false;
}

// The bytes of the image a section spans in memory.
uint32_t SpanOf(const PeSection& section) {
    return section.virtualSize != 0 ? section.virtualSize : section.rawSize;
}

bool InSection(const PeSection& section, uint32_t rva) {
    // Written as a subtraction so that virtualAddress plus span cannot overflow.
    return rva >= section.virtualAddress && rva - section.virtualAddress < SpanOf(section);
}

}  // namespace

bool ParsePeImage(const std::vector<uint8_t>& bytes, PeImage& image, std::string& problem) {
    // Reset first, so a failed parse leaves no sections or directories from an earlier image.
    image = PeImage();
    if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z')
        return Fail(problem, "not a Windows program");
    uint32_t peOffset = GetLe32(&bytes[0x3C]);
    // Checks the PE offset against the file size before reading the "PE\0\0" signature (0x00004550
    // as a little-endian word) and the file header.
    if (peOffset > bytes.size() || bytes.size() - peOffset < 4 + FILE_HEADER_SIZE ||
        GetLe32(&bytes[peOffset]) != 0x00004550)
        return Fail(problem, "not a Windows program (no PE header)");
    const uint8_t* fileHeader = &bytes[peOffset + 4];
    uint32_t sectionCount = GetLe16(fileHeader + 2);
    uint32_t optionalSize = GetLe16(fileHeader + 16);
    image.optionalOffset = peOffset + 4 + FILE_HEADER_SIZE;
    size_t tableOffset = image.optionalOffset + optionalSize;
    if (sectionCount == 0 || sectionCount > MAX_SECTIONS ||
        bytes.size() < tableOffset + sectionCount * SECTION_HEADER_SIZE)
        return Fail(problem, "its section table is damaged");
    const uint8_t* opt = &bytes[image.optionalOffset];
    // Enough to reach the PE32 count field before the magic is known; PE32+ is checked again once
    // is64 is set.
    if (optionalSize < OPT_DIRECTORY_COUNT_32 + 4)
        return Fail(problem, "its optional header is too short");
    uint16_t magic = GetLe16(opt);
    if (magic != MAGIC_PE32 && magic != MAGIC_PE32_PLUS)
        return Fail(problem, "its optional header is of an unknown kind");
    image.is64 = magic == MAGIC_PE32_PLUS;
    size_t countOffset = image.is64 ? OPT_DIRECTORY_COUNT_64 : OPT_DIRECTORY_COUNT_32;
    if (optionalSize < countOffset + 4)
        return Fail(problem, "its optional header is too short");
    uint32_t directoryCount = GetLe32(opt + countOffset);
    // Needs at least PE_DIRECTORY_RELOCATION + 1 entries, because the resource, security and
    // relocation entries are later read by index with no further bounds check.
    if (directoryCount > MAX_DIRECTORIES || optionalSize < countOffset + 4 + 8 * directoryCount ||
        directoryCount <= PE_DIRECTORY_RELOCATION)
        return Fail(problem, "its data directories are damaged");
    image.sectionAlignment = GetLe32(opt + OPT_SECTION_ALIGNMENT);
    image.fileAlignment = GetLe32(opt + OPT_FILE_ALIGNMENT);
    image.sizeOfImage = GetLe32(opt + OPT_SIZE_OF_IMAGE);
    image.sizeOfHeaders = GetLe32(opt + OPT_SIZE_OF_HEADERS);
    image.checksumOffset = image.optionalOffset + OPT_CHECKSUM;
    image.directoryOffset = image.optionalOffset + countOffset + 4;
    // The file alignment must be a power of two from 512 to 65536, and the section alignment a
    // power of two no smaller than it.
    if (!IsPowerOfTwo(image.fileAlignment) || image.fileAlignment < 512 || image.fileAlignment > 65536 ||
        !IsPowerOfTwo(image.sectionAlignment) || image.sectionAlignment < image.fileAlignment)
        return Fail(problem, "its alignments are not the usual ones");
    for (uint32_t d = 0; d < directoryCount; d++) {
        PeDirectory directory;
        directory.virtualAddress = GetLe32(&bytes[image.directoryOffset + 8 * d]);
        directory.size = GetLe32(&bytes[image.directoryOffset + 8 * d + 4]);
        image.directories.push_back(directory);
    }
    for (uint32_t s = 0; s < sectionCount; s++) {
        size_t at = tableOffset + s * SECTION_HEADER_SIZE;
        PeSection section;
        const char* name = (const char*)&bytes[at];
        size_t nameLength = 0;
        // A section name fills up to 8 bytes and has no terminator when it uses all 8.
        while (nameLength < 8 && name[nameLength] != 0)
            nameLength++;
        section.name.assign(name, nameLength);
        section.virtualSize = GetLe32(&bytes[at + 8]);
        section.virtualAddress = GetLe32(&bytes[at + 12]);
        section.rawSize = GetLe32(&bytes[at + 16]);
        section.rawOffset = GetLe32(&bytes[at + 20]);
        section.characteristics = GetLe32(&bytes[at + 36]);
        section.headerOffset = at;
        // The raw data must lie inside the file; sections with no raw data are exempt.
        if (section.rawSize != 0 && (section.rawOffset > bytes.size() || bytes.size() - section.rawOffset < section.rawSize))
            return Fail(problem, "a section reaches past the end of the file");
        if (!image.sections.empty()) {
            const PeSection& previous = image.sections.back();
            // Sections must rise in memory without overlapping, which FindPeSection's first match
            // and the layout in ReplaceResourceSection rely on.
            if (section.virtualAddress < previous.virtualAddress + SpanOf(previous))
                return Fail(problem, "its sections are not in address order");
        }
        image.sections.push_back(section);
    }
    return true;
}

int FindPeSection(const PeImage& image, uint32_t rva) {
    for (size_t i = 0; i < image.sections.size(); i++)
        if (InSection(image.sections[i], rva))
            return (int)i;
    return -1;
}

// Adds the file as 16-bit little-endian words and folds the carry back in after each one, skipping
// the two words of the checksum field; a last odd byte counts as a low byte. The file length is
// then added. A sum of 0x1FFFE folds to 0xFFFE + 1 = 0xFFFF.
uint32_t PeChecksum(const std::vector<uint8_t>& bytes, size_t checksumOffset) {
    uint64_t sum = 0;
    size_t size = bytes.size();
    for (size_t i = 0; i < size; i += 2) {
        if (i == checksumOffset || i == checksumOffset + 2)
            continue;
        uint32_t word = bytes[i] | (i + 1 < size ? bytes[i + 1] << 8 : 0);
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return (uint32_t)sum + (uint32_t)size;
}

bool ReplaceResourceSection(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& data,
                            std::string& problem) {
    PeImage image;
    if (!ParsePeImage(bytes, image, problem))
        return false;
    const PeDirectory& resources = image.directories[PE_DIRECTORY_RESOURCE];
    // A signature covers the bytes this rewrite changes, so a signed module is refused.
    if (image.directories[PE_DIRECTORY_SECURITY].size != 0)
        return Fail(problem, "it is signed already; sign the installer after zep create instead");
    int found = resources.size != 0 ? FindPeSection(image, resources.virtualAddress) : -1;
    if (found < 0)
        return Fail(problem, "it has no resource section");
    size_t index = (size_t)found;
    // Only the resource directory may point into the resource section, and only the base
    // relocation table may come after it: nothing else refers to where these two lie.
    for (size_t d = 0; d < image.directories.size(); d++) {
        const PeDirectory& directory = image.directories[d];
        if (directory.size == 0 || d == PE_DIRECTORY_RESOURCE)
            continue;
        int holder = FindPeSection(image, directory.virtualAddress);
        // Refuses any directory other than relocations that lies in a section after the resources,
        // since moving that section would leave its address stale.
        if (holder == (int)index || (holder > (int)index && d != PE_DIRECTORY_RELOCATION))
            return Fail(problem, "other data lies in or after its resource section");
    }
    // Everything past this offset, such as data appended after the last section, is copied
    // unchanged after the new layout.
    size_t end = 0;  // where the sections' data ends in the file
    for (size_t s = 0; s < image.sections.size(); s++) {
        const PeSection& section = image.sections[s];
        if (section.rawSize != 0 && section.rawOffset + (size_t)section.rawSize > end)
            end = section.rawOffset + (size_t)section.rawSize;
        // Earlier sections must end before the resource data begins, so copying the prefix keeps
        // them whole.
        if (s < index && section.rawSize != 0 &&
            section.rawOffset + (size_t)section.rawSize > image.sections[index].rawOffset)
            return Fail(problem, "its sections are not in file order");
        if (s > index) {
            const PeDirectory& relocations = image.directories[PE_DIRECTORY_RELOCATION];
            bool holdsRelocations = relocations.size != 0 && InSection(section, relocations.virtualAddress);
            // 0x20000000 marks an executable section. Every section after the resources must hold
            // the relocations, have file data and not be executable.
            if (!holdsRelocations || section.rawSize == 0 || (section.characteristics & 0x20000000u) != 0)
                return Fail(problem, ("the section " + section.name + " after its resources cannot be moved").c_str());
        }
    }
    // Resource data that begins inside the headers would be cut off by the prefix copy.
    if (image.sections[index].rawOffset < image.sizeOfHeaders)
        return Fail(problem, "its resource section has no data in the file");

    // Headers and the sections before the resources are copied unchanged.
    std::vector<uint8_t> out(bytes.begin(), bytes.begin() + image.sections[index].rawOffset);
    int64_t initializedDelta = 0;
    uint32_t nextAddress = image.sections[index].virtualAddress;
    std::vector<PeSection> placed = image.sections;
    // Lays each section from the resources on at the current end of out in the file and at
    // nextAddress in memory. With file alignment 512 and section alignment 4096, resources at
    // 0x5000 with 0x1234 new bytes get a raw size of 0x1400, and the next section starts at
    // 0x7000.
    for (size_t s = index; s < image.sections.size(); s++) {
        const PeSection& old = image.sections[s];
        PeSection& now = placed[s];
        now.rawOffset = (uint32_t)out.size();
        now.virtualAddress = nextAddress;
        if (s == index) {
            out.insert(out.end(), data.begin(), data.end());
            now.virtualSize = (uint32_t)data.size();
        } else {
            out.insert(out.end(), bytes.begin() + old.rawOffset, bytes.begin() + old.rawOffset + old.rawSize);
        }
        PadTo(out, image.fileAlignment);
        now.rawSize = (uint32_t)(out.size() - now.rawOffset);
        // Tracks how much the raw size of flagged sections changed, to adjust the header's
        // initialized data size.
        if ((old.characteristics & SCN_INITIALIZED_DATA) != 0)
            initializedDelta += (int64_t)now.rawSize - (int64_t)old.rawSize;
        nextAddress = AlignUp(now.virtualAddress + SpanOf(now), image.sectionAlignment);
        // Stops when the file passes 2 GB or the next address wraps around 32 bits.
        if (out.size() > UINT32_MAX / 2 || nextAddress < now.virtualAddress)
            return Fail(problem, "the new resources are too large");
    }
    out.insert(out.end(), bytes.begin() + end, bytes.end());

    // The section headers lie in the copied prefix, since the resource data starts at or after
    // sizeOfHeaders, so they are patched in out.
    for (size_t s = index; s < placed.size(); s++) {
        uint8_t* header = &out[placed[s].headerOffset];
        SetLe32(header + 8, placed[s].virtualSize);
        SetLe32(header + 12, placed[s].virtualAddress);
        SetLe32(header + 16, placed[s].rawSize);
        SetLe32(header + 20, placed[s].rawOffset);
    }
    uint8_t* opt = &out[image.optionalOffset];
    // The image now ends at the aligned end of the last section laid out.
    SetLe32(opt + OPT_SIZE_OF_IMAGE, nextAddress);
    SetLe32(opt + OPT_INITIALIZED_DATA, (uint32_t)((int64_t)GetLe32(opt + OPT_INITIALIZED_DATA) + initializedDelta));
    uint8_t* directories = &out[image.directoryOffset];
    SetLe32(directories + 8 * PE_DIRECTORY_RESOURCE, placed[index].virtualAddress);
    SetLe32(directories + 8 * PE_DIRECTORY_RESOURCE + 4, (uint32_t)data.size());
    const PeDirectory& relocations = image.directories[PE_DIRECTORY_RELOCATION];
    int relocationSection = relocations.size != 0 ? FindPeSection(image, relocations.virtualAddress) : -1;
    // The relocation address moves by as much as its section moved, keeping its offset inside that
    // section.
    if (relocationSection > (int)index) {
        uint32_t moved = relocations.virtualAddress - image.sections[relocationSection].virtualAddress +
                         placed[relocationSection].virtualAddress;
        SetLe32(directories + 8 * PE_DIRECTORY_RELOCATION, moved);
    }
    // Computed last, over the final bytes, skipping the field it writes.
    SetLe32(&out[image.checksumOffset], PeChecksum(out, image.checksumOffset));
    // The swap happens only on success; every earlier failure leaves bytes as it was.
    bytes.swap(out);
    return true;
}
