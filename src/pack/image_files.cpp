// Checking .ico and .bmp files and turning them into the resources a Windows program holds.
#include "pack/image_files.h"

#include <string.h>

#include "pack/le_bytes.h"

namespace {

// The .ico header is three 16-bit fields: a zero, the type (1 for an icon, 2 for a cursor) and the
// image count at byte 4.
const size_t ICON_HEADER_SIZE = 6;
// Each directory entry holds width, height, colour count and a reserved byte, then planes at 4,
// bit count at 6, the image's size at 8 and its file offset at 12.
const size_t ICON_ENTRY_SIZE = 16;
// A group entry is a directory entry whose 4-byte offset becomes a 2-byte resource id at byte 12,
// as BuildIconGroup writes it and IconGroupIds reads it.
const size_t GROUP_ENTRY_SIZE = 14;
const size_t MAX_ICON_IMAGES = 64;
const size_t INFO_HEADER_SIZE = 40;  // the header form every Windows version reads
const size_t FILE_HEADER_SIZE = 14;
const uint32_t COMPRESSION_NONE = 0;
const uint32_t COMPRESSION_RLE8 = 1;
const uint32_t COMPRESSION_RLE4 = 2;
const uint32_t COMPRESSION_BITFIELDS = 3;
const int32_t MAX_PICTURE_SIDE = 4096;
const uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool Fail(std::string& problem, const std::string& text) {
    problem = text;
    return false;
}

bool ValidBitCount(uint32_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Rows are padded to a multiple of 4 bytes: width 13 at 24 bits gives 312 bits, (312 + 31) / 32 =
// 10 words, so 40 bytes.
uint32_t RowBytes(uint32_t width, uint32_t bits) {
    return (width * bits + 31) / 32 * 4;
}

// Checks the bitmap of an icon image (colour pixels and mask, hence the doubled height) and
// fills in planes and bit count where the .ico directory left them out.
bool CheckIconBitmap(IconImage& image, size_t number, std::string& problem) {
    const std::vector<uint8_t>& d = image.data;
    std::string which = "image " + std::to_string(number) + " of the icon";
    if (d.size() < INFO_HEADER_SIZE || GetLe32(&d[0]) != INFO_HEADER_SIZE)
        return Fail(problem, which + " is neither PNG nor a bitmap");
    int32_t width = (int32_t)GetLe32(&d[4]);
    int32_t height = (int32_t)GetLe32(&d[8]);
    uint32_t bits = GetLe16(&d[14]);
    uint32_t colorsUsed = GetLe32(&d[32]);
    // The height counts the colour rows and the mask rows together, so it must be even, and 512
    // allows a 256-pixel side.
    if (width <= 0 || width > 256 || height <= 0 || height > 512 || height % 2 != 0 || GetLe16(&d[12]) != 1 ||
        !ValidBitCount(bits) || GetLe32(&d[16]) != COMPRESSION_NONE)
        return Fail(problem, which + " has a bitmap header Windows does not take for icons");
    if (bits <= 8 && colorsUsed > (1u << bits))
        return Fail(problem, which + " has too many colours for its depth");
    // Up to 8 bits a zero colour count means a full table of 2^bits entries; above 8 bits the
    // table holds just colorsUsed entries, possibly none.
    size_t palette = bits <= 8 ? (colorsUsed != 0 ? colorsUsed : 1u << bits) : colorsUsed;
    uint32_t rows = (uint32_t)height / 2;
    // For width 32, 4 bits and a zero colour count: 40 + 4 * 16 + 16 * (16 + 4) = 424 bytes, since
    // 32 colour rows of 16 bytes become 16 rows after halving, each with a 4-byte mask row.
    size_t needed = INFO_HEADER_SIZE + 4 * palette +
                    (size_t)rows * (RowBytes((uint32_t)width, bits) + RowBytes((uint32_t)width, 1));
    if (d.size() < needed)
        return Fail(problem, which + " is truncated");
    // Planes and bit count are overwritten only when the directory gave zero, so values it did
    // give are kept even when they differ from the bitmap's.
    if (image.planes == 0)
        image.planes = 1;
    if (image.bitCount == 0)
        image.bitCount = (uint16_t)bits;
    return true;
}

}  // namespace

bool ParseIconFile(const std::vector<uint8_t>& file, std::vector<IconImage>& images, std::string& problem) {
    images.clear();
    // The size of at least 4 is tested before the type is read again for the message, so a 2- or
    // 3-byte file is reported as not an .ico file.
    if (file.size() < ICON_HEADER_SIZE || GetLe16(&file[0]) != 0 || GetLe16(&file[2]) != 1)
        return Fail(problem, file.size() >= 4 && GetLe16(&file[2]) == 2 ? "it is a cursor, not an icon"
                                                                        : "it is not an .ico file");
    size_t count = GetLe16(&file[4]);
    if (count == 0 || count > MAX_ICON_IMAGES)
        return Fail(problem, "it holds " + std::to_string(count) + " images (1 to 64 are taken)");
    size_t directoryEnd = ICON_HEADER_SIZE + count * ICON_ENTRY_SIZE;
    if (file.size() < directoryEnd)
        return Fail(problem, "its image list is truncated");
    for (size_t i = 0; i < count; i++) {
        const uint8_t* entry = &file[ICON_HEADER_SIZE + i * ICON_ENTRY_SIZE];
        IconImage image;
        image.width = entry[0];
        image.height = entry[1];
        image.colorCount = entry[2];
        image.planes = GetLe16(entry + 4);
        image.bitCount = GetLe16(entry + 6);
        uint32_t size = GetLe32(entry + 8);
        uint32_t offset = GetLe32(entry + 12);
        // The offset is compared with the file size before size is compared with the bytes after
        // it, so the subtraction cannot wrap. An offset inside the header or directory is refused,
        // as is an empty image.
        if (offset < directoryEnd || offset > file.size() || size > file.size() - offset || size == 0)
            return Fail(problem, "image " + std::to_string(i + 1) + " of the icon lies outside the file");
        image.data.assign(file.begin() + offset, file.begin() + offset + size);
        // PNG images are kept as they are without a header check; a missing bit count is taken as
        // 32.
        if (size >= sizeof PNG_SIGNATURE && memcmp(image.data.data(), PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0) {
            if (image.planes == 0)
                image.planes = 1;
            if (image.bitCount == 0)
                image.bitCount = 32;
        } else if (!CheckIconBitmap(image, i + 1, problem)) {
            return false;
        }
        images.push_back(image);
    }
    return true;
}

// Entry i names resource id firstId + i, so the ids run on consecutively in the images' order, and
// each entry gives the image's byte size in place of a file offset.
std::vector<uint8_t> BuildIconGroup(const std::vector<IconImage>& images, uint16_t firstId) {
    std::vector<uint8_t> group;
    AppendLe16(group, 0);
    AppendLe16(group, 1);
    AppendLe16(group, (uint32_t)images.size());
    for (size_t i = 0; i < images.size(); i++) {
        const IconImage& image = images[i];
        group.push_back(image.width);
        group.push_back(image.height);
        group.push_back(image.colorCount);
        group.push_back(0);
        AppendLe16(group, image.planes);
        AppendLe16(group, image.bitCount);
        AppendLe32(group, (uint32_t)image.data.size());
        AppendLe16(group, (uint32_t)(firstId + i));
    }
    return group;
}

// ids is emptied first, so it is also left empty when the header or the announced entries do not
// fit in group.
bool IconGroupIds(const std::vector<uint8_t>& group, std::vector<uint16_t>& ids) {
    ids.clear();
    if (group.size() < ICON_HEADER_SIZE)
        return false;
    size_t count = GetLe16(&group[4]);
    if (group.size() < ICON_HEADER_SIZE + count * GROUP_ENTRY_SIZE)
        return false;
    for (size_t i = 0; i < count; i++)
        ids.push_back(GetLe16(&group[ICON_HEADER_SIZE + i * GROUP_ENTRY_SIZE + 12]));
    return true;
}

// The 14-byte file header is dropped. The resource is the info header reduced to 40 bytes, then
// any colour masks, the colour table and the pixels, with no gap between them.
bool ParseBitmapFile(const std::vector<uint8_t>& file, std::vector<uint8_t>& resource, std::string& problem) {
    resource.clear();
    if (file.size() < 2 || file[0] != 'B' || file[1] != 'M')
        return Fail(problem, "it is not a .bmp file");
    if (file.size() < FILE_HEADER_SIZE + INFO_HEADER_SIZE)
        return Fail(problem, "it is truncated (its headers are incomplete)");
    const uint8_t* info = &file[FILE_HEADER_SIZE];
    uint32_t pixelOffset = GetLe32(&file[10]);
    uint32_t headerSize = GetLe32(info);
    int32_t width = (int32_t)GetLe32(info + 4);
    int32_t height = (int32_t)GetLe32(info + 8);
    uint32_t bits = GetLe16(info + 14);
    uint32_t compression = GetLe32(info + 16);
    uint32_t colorsUsed = GetLe32(info + 32);
    // 124 is the size of the longest header form this code accepts; anything between 40 and 124 is
    // read only through its first 40 bytes.
    if (headerSize < INFO_HEADER_SIZE || headerSize > 124)
        return Fail(problem, "its bitmap header is of an old or unknown form");
    // A negative height marks a top-down picture; its absolute value is what limits the size.
    if (width <= 0 || width > MAX_PICTURE_SIDE || height == 0 || height < -MAX_PICTURE_SIDE ||
        height > MAX_PICTURE_SIDE)
        return Fail(problem, "its size is out of range (1 to 4096 pixels a side)");
    if (GetLe16(info + 12) != 1 || !ValidBitCount(bits))
        return Fail(problem, "its colour depth is not one Windows reads");
    // Run-length pictures (our module's own is one) hold their packed size in the header.
    bool runLength = (compression == COMPRESSION_RLE8 && bits == 8) || (compression == COMPRESSION_RLE4 && bits == 4);
    if (compression != COMPRESSION_NONE && !runLength &&
        !(compression == COMPRESSION_BITFIELDS && (bits == 16 || bits == 32)))
        return Fail(problem, "it is compressed in a form Windows does not draw; save it as an uncompressed .bmp");
    // A run-length picture's pixel byte count is taken from the image-size field at info offset
    // 20, so that field must be non-zero.
    if (runLength && (height < 0 || GetLe32(info + 20) == 0))
        return Fail(problem, "it is run-length packed but top-down or without its packed size");
    if (bits <= 8 && colorsUsed > (1u << bits))
        return Fail(problem, "it has too many colours for its depth");
    if (bits > 8 && colorsUsed > 256)
        return Fail(problem, "its colour table is too large");
    size_t masks = compression == COMPRESSION_BITFIELDS ? 12 : 0;
    size_t palette = 4 * (size_t)(bits <= 8 && colorsUsed == 0 ? 1u << bits : colorsUsed);
    // Masks follow a short header but sit inside the longer ones.
    size_t tableStart = FILE_HEADER_SIZE + headerSize + (headerSize == INFO_HEADER_SIZE ? masks : 0);
    size_t tableEnd = tableStart + palette;
    // Uncompressed: 100 pixels wide at 24 bits and 50 rows give 300 * 50 = 15000 bytes.
    size_t pixels = runLength ? (size_t)GetLe32(info + 20)
                              : (size_t)RowBytes((uint32_t)width, bits) * (size_t)(height < 0 ? -(int64_t)height : height);
    // Each test comes before the subtraction that depends on it, so file.size() - pixelOffset
    // cannot wrap.
    if (file.size() < tableEnd || pixelOffset < tableEnd || pixelOffset > file.size() ||
        file.size() - pixelOffset < pixels)
        return Fail(problem, "it is truncated (the file holds fewer pixels than its header announces)");

    // Rewritten with the plain header: every loader reads it, and the pixels follow the table.
    resource.assign(info, info + INFO_HEADER_SIZE);
    // The header size becomes 40 and the image size becomes the pixel byte count, which matches
    // the layout built below.
    SetLe32(&resource[0], INFO_HEADER_SIZE);
    SetLe32(&resource[20], (uint32_t)pixels);
    if (masks != 0)
        resource.insert(resource.end(), info + INFO_HEADER_SIZE, info + INFO_HEADER_SIZE + masks);
    resource.insert(resource.end(), file.begin() + tableStart, file.begin() + tableEnd);
    resource.insert(resource.end(), file.begin() + pixelOffset, file.begin() + pixelOffset + pixels);
    return true;
}
