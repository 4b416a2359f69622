// The headers and section table of a Windows program (PE32 and PE32+) held in memory, and the
// one change zep makes to such a program: new contents for its resource section, with the
// section table, image size, data directories and checksum brought in line.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

const uint32_t PE_DIRECTORY_RESOURCE = 2;
const uint32_t PE_DIRECTORY_SECURITY = 4;
const uint32_t PE_DIRECTORY_RELOCATION = 5;
const uint32_t PE_DIRECTORY_DEBUG = 6;

struct PeSection {
    std::string name;
    uint32_t virtualSize = 0;
    uint32_t virtualAddress = 0;
    uint32_t rawSize = 0;
    uint32_t rawOffset = 0;
    uint32_t characteristics = 0;
    size_t headerOffset = 0;  // where its entry in the section table sits in the file
};

struct PeDirectory {
    uint32_t virtualAddress = 0;
    uint32_t size = 0;
};

struct PeImage {
    bool is64 = false;            // PE32+
    size_t optionalOffset = 0;    // file offset of the optional header
    uint32_t sectionAlignment = 0;
    uint32_t fileAlignment = 0;
    uint32_t sizeOfImage = 0;
    uint32_t sizeOfHeaders = 0;
    size_t checksumOffset = 0;
    size_t directoryOffset = 0;   // file offset of the data directory array
    std::vector<PeDirectory> directories;
    std::vector<PeSection> sections;
};

// Parses and checks the headers of bytes; problem tells why they cannot be used.
bool ParsePeImage(const std::vector<uint8_t>& bytes, PeImage& image, std::string& problem);

// The section holding rva, or -1.
int FindPeSection(const PeImage& image, uint32_t rva);

// The checksum the loader expects in the optional header: a 16-bit folded sum of the file
// with the checksum field left out, plus the file's length.
uint32_t PeChecksum(const std::vector<uint8_t>& bytes, size_t checksumOffset);

// Gives the resource section the contents data (built for the section's unchanged address).
// Sections after it may only be the base relocation table, which moves behind it; anything
// else there is refused, as is a program that is already signed.
bool ReplaceResourceSection(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& data,
                            std::string& problem);
