// The picture files zep create takes for a Windows module's identity: .ico files (their
// images become icon resources) and .bmp files (the file without its file header becomes a
// bitmap resource). Both are checked as hostile input before anything is written.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

// One image of an .ico file: its directory fields and its data (a PNG file, or a device
// independent bitmap with its mask).
struct IconImage {
    uint8_t width = 0;   // 0 means 256
    uint8_t height = 0;
    uint8_t colorCount = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    std::vector<uint8_t> data;
};

bool ParseIconFile(const std::vector<uint8_t>& file, std::vector<IconImage>& images, std::string& problem);

// The icon group resource that lists images under the resource numbers firstId, firstId + 1...
std::vector<uint8_t> BuildIconGroup(const std::vector<IconImage>& images, uint16_t firstId);
// The resource numbers an icon group resource lists; false when it is damaged.
bool IconGroupIds(const std::vector<uint8_t>& group, std::vector<uint16_t>& ids);

// Checks a .bmp file (uncompressed, bit fields or run-length packed) and gives its bitmap
// resource: the header, colour table and pixels, with the pixels moved up to follow the colour
// table directly (where the loader expects them).
bool ParseBitmapFile(const std::vector<uint8_t>& file, std::vector<uint8_t>& resource, std::string& problem);
