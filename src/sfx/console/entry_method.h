// The method column of a listing: "store", "lz" or "ppm", with the filters an LZ entry's data
// announces near its start ("lz+x86"), found by decoding only that start.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>

class ArchiveReader;
class LzDecoder;
class ProbeIo;
struct EntryHeader;

// Packed bytes and unpacked bytes a listing decodes at most per entry: the packer announces
// the filter of a program, a sound or a picture at the entry's start, so it shows there, and a
// big archive still lists in a moment.
const int32_t METHOD_PROBE_PACKED = 8 * 1024;
const int64_t METHOD_PROBE_UNPACKED = 256 * 1024;

// The name of a standard filter type as the listing shows it; "vm" for a program of its own.
const char* FilterName(int standardType);

// Finds entries' methods for one listing; its decoder (and 4 MiB window) is made on first use
// and serves every entry.
class MethodProbe {
public:
    MethodProbe();
    ~MethodProbe();
    MethodProbe(const MethodProbe&) = delete;
    MethodProbe& operator=(const MethodProbe&) = delete;

    // The method of the entry whose header reader has just read. Encrypted entries and those
    // continuing a solid stream show "packed": their start tells nothing without the password
    // or the entries before them. Leaves the reader's position anywhere.
    std::string Describe(ArchiveReader& reader, const EntryHeader& entry);

    // "lz" plus "+name" for each filter program an LZ stream's start defines, in order and
    // without repeats. packed: the entry's first packed bytes.
    std::string DescribeLzStart(const uint8_t* packed, size_t size, int32_t version, int64_t unpackedSize);

private:
    ProbeIo* io;
    LzDecoder* decoder;
};
