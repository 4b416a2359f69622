// Test helper: a minimal walker over unencrypted single-volume archives that pulls out each
// file entry's header fields and packed bytes, and the location of the conformance fixtures.
#pragma once
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace lztest {

// Holds one file entry: the header fields that WalkArchive copies out, plus the entry's packed
// bytes.
struct Entry {
    std::string name;
    uint32_t flags;
    uint8_t unpackVersion;
    uint8_t method;
    uint64_t unpackedSize;
    uint32_t dataCrc;
    std::vector<uint8_t> packed;
};

// Reads a little-endian value and gives 0 when it would pass the end; Get32 joins two halves this
// way.
inline uint32_t Get16(const std::vector<uint8_t>& b, size_t p) {
    return p + 2 <= b.size() ? (uint32_t)b[p] | (uint32_t)b[p + 1] << 8 : 0;
}
inline uint32_t Get32(const std::vector<uint8_t>& b, size_t p) {
    return p + 4 <= b.size() ? Get16(b, p) | Get16(b, p + 2) << 16 : 0;
}

// Appends the whole file to data without clearing it first, and returns false only if the file
// cannot be opened.
inline bool ReadFile(const std::string& path, std::vector<uint8_t>* data) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        data->insert(data->end(), buffer, buffer + n);
    fclose(f);
    return true;
}

// The file entries of an unencrypted single-volume archive, in order.
inline std::vector<Entry> WalkArchive(const std::vector<uint8_t>& file) {
    std::vector<Entry> entries;
    // When the marker is missing, pos stops at most 6 bytes before the end, and the +7 below
    // leaves the header loop unentered.
    static const uint8_t marker[7] = {'Z', 'e', 'p', '!', 0x1A, 0x07, 0x00};
    size_t pos = 0;
    while (pos + 7 <= file.size() && memcmp(file.data() + pos, marker, 7) != 0)
        pos++;
    pos += 7;
    while (pos + 7 <= file.size()) {
        // Each header starts with a type byte at +2, 16-bit flags at +3 and the header size at +5.
        uint32_t type = file[pos + 2];
        uint32_t flags = Get16(file, pos + 3);
        uint32_t headSize = Get16(file, pos + 5);
        // A size under 7 would not move pos past the header, so the walk stops instead of looping.
        if (headSize < 7)
            break;
        uint64_t dataSize = 0;
        if (type == 0x74 || type == 0x7A) {
            dataSize = Get32(file, pos + 7);
            uint64_t unpacked = Get32(file, pos + 11);
            // Flag 0x0100 adds high 32-bit halves at +32 and +36, and moves the name from +32 to
            // +40.
            if (flags & 0x0100) {
                dataSize |= (uint64_t)Get32(file, pos + 32) << 32;
                unpacked |= (uint64_t)Get32(file, pos + 36) << 32;
            }
            size_t dataStart = pos + headSize;
            // Only type 0x74 entries whose data lies entirely inside the file are collected. Type
            // 0x7A data is skipped by size.
            if (type == 0x74 && dataStart + dataSize <= file.size()) {
                Entry e;
                uint32_t nameSize = Get16(file, pos + 26);
                size_t nameAt = pos + ((flags & 0x0100) ? 40 : 32);
                if (nameAt + nameSize <= file.size())
                    e.name.assign((const char*)file.data() + nameAt, nameSize);
                e.flags = flags;
                e.unpackVersion = file[pos + 24];
                e.method = file[pos + 25];
                e.unpackedSize = unpacked;
                e.dataCrc = Get32(file, pos + 16);
                e.packed.assign(file.begin() + (long)dataStart,
                                file.begin() + (long)(dataStart + dataSize));
                entries.push_back(e);
            }
        } else if (type == 0x7B) {
            // Type 0x7B ends the walk, even if more bytes follow.
            break;
        } else if (type != 0x73 && (flags & 0x8000)) {
            // Other headers with flag 0x8000, except type 0x73, carry a data size at +7 that must
            // be skipped.
            dataSize = Get32(file, pos + 7);
        }
        // The next header begins after this header and its data.
        pos += headSize + dataSize;
    }
    return entries;
}

// Skips names that start with a dot and sorts the rest, so fixtures are visited in a fixed order;
// a directory that cannot be opened gives an empty list.
inline std::vector<std::string> ListDirectory(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

#if defined(ZEP_SHARED_DIR) && defined(ZEP_TEST_DATA)
// Uses the shared fixtures only when their lz group has entries; otherwise it uses the tree next
// to the test data.
inline std::string ConformanceDir() {
    std::string shared = std::string(ZEP_SHARED_DIR) + "/conformance";
    if (!ListDirectory(shared + "/lz").empty())
        return shared;
    return std::string(ZEP_TEST_DATA) + "/../conformance";
}

// Every packed (not stored, not directory, not encrypted, not split) entry of the group's
// archives, grouped per archive in order.
inline std::vector<std::vector<Entry>> GroupArchives(const std::string& group) {
    std::vector<std::vector<Entry>> archives;
    std::string groupDir = ConformanceDir() + "/" + group;
    for (const std::string& fixture : ListDirectory(groupDir))
        for (const std::string& name : ListDirectory(groupDir + "/" + fixture)) {
            // Only files that end in .zep are read as archives.
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".zep") != 0)
                continue;
            std::vector<uint8_t> file;
            if (!ReadFile(groupDir + "/" + fixture + "/" + name, &file))
                continue;
            std::vector<Entry> packed;
            for (Entry& e : WalkArchive(file))
                if (e.method != 0x30 && (e.flags & 0xE0) != 0xE0 && (e.flags & 0x07) == 0) {
                    // The fixture name is put before the entry name so that a failure trace shows
                    // which fixture it came from.
                    e.name = fixture + ": " + e.name;
                    packed.push_back(e);
                }
            // An archive with no packed entries is still added, as an empty group.
            archives.push_back(packed);
        }
    return archives;
}

#endif

}  // namespace lztest
