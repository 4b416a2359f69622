// The files of a multi-volume set as one ByteSink: each volume is a file of at most the
// volume size, named the way the extractor derives the next name from the one it has open,
// so a set made here is always followed to its end.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "pack/byte_sink.h"

// Volumes smaller than this could not hold a long name's header and the blocks around it.
const uint64_t MIN_VOLUME_SIZE = 4096;

// "SIZE[k|m|g]" (any case; k = 1024 bytes) into bytes; false for anything else, including
// sizes below MIN_VOLUME_SIZE.
bool ParseVolumeSize(const std::string& text, uint64_t& size);

// The name of the first volume for an archive name asked for. The extension scheme keeps the
// name (setup.exe is followed by setup.z00). The part-number scheme needs a number to count
// with, so a name without ".partN" gets ".part1" before its extension: setup.exe becomes
// setup.part1.exe, followed by setup.part2.zep. Empty when the name would not fit.
std::string FirstVolumeName(const std::string& archive, bool partNumbering);

class VolumeSink : public ByteSink {
public:
    VolumeSink(uint64_t volumeSize, bool partNumbering);
    ~VolumeSink() override;

    // Creates the first volume (FirstVolumeName of archive).
    bool Create(const std::string& archive);
    // Closes the current volume and creates the next one. False when the file cannot be made
    // or the naming scheme has run out of names.
    bool OpenNext();
    // Closes the last volume and gives every volume its name (until then they all have
    // temporary ones); false when any write, close or rename failed.
    bool Close();
    // Closes and deletes every volume made (an unfinished set).
    void Discard();

    // Bytes that may still go into the current volume before its end block.
    uint64_t Room() const;
    // What an empty volume holds after its start (marker and main header).
    uint64_t RoomOfFreshVolume() const;
    const std::vector<std::string>& Names() const { return names; }
    // OpenNext failed because the naming scheme has no further name.
    bool NamesRanOut() const { return namesRanOut; }

    // A write must fit the current volume (its end block included).
    bool Write(const void* data, size_t size) override;
    uint64_t Position() const override { return current.Position(); }
    bool Remember() override { return current.Remember(); }
    bool OverwriteRemembered(const void* data, size_t size) override {
        return current.OverwriteRemembered(data, size);
    }

    // Kept free at the end of every volume for its end block.
    uint64_t endReserve;

private:
    VolumeSink(const VolumeSink&) = delete;
    VolumeSink& operator=(const VolumeSink&) = delete;

    uint64_t volumeSize;
    bool partNumbering;
    FileSink current;
    std::vector<std::string> names;
    std::vector<std::string> temporaryNames;  // of the volumes closed so far, not yet named
    bool namesRanOut = false;
};
