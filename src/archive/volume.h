// Moving from one volume of a multi-volume archive to the next: the two naming schemes that
// lead from one volume's name to the next, finding and checking the next file (asking the
// user when it is not there), and handing the entry being read over to it.
#pragma once
#include <stddef.h>
#include <stdint.h>

class ArchiveReader;

// The entry being read, handed from one volume to the next: the packed data stream fills in
// the first field, the switch the others, and the stream applies them to itself.
struct VolumeHandOver {
    uint32_t packedCrc = 0xFFFFFFFFu;  // the stream's running packed CRC of the piece just read
    bool continuedInNext = false;      // the entry goes on beyond the new volume as well
    bool hasPiece = false;             // packedRemaining is the entry's piece in the new volume
    int64_t packedRemaining = 0;
    int64_t archiveSize = 0;           // the new volume's length
};

// handOver: from the packed data stream that ran out of bytes, or null when the extraction
// driver asks at the end of a volume. On success the reader stands at the new volume's header
// of the kind needed (the continuation of the entry being read, else the volume's first
// header); on failure (message 119) the volume left is open again at its old position. A next
// file that is not an archive ends the run (exit 2).
bool SwitchToNextVolume(ArchiveReader& reader, VolumeHandOver* handOver);

// Rewrites name (a zero-terminated narrow path in a buffer of capacity bytes) in place into
// the name of the next volume: "arc.part9.zep" -> "arc.part10.zep" with partNumbering,
// "setup.exe" -> "setup.z00" -> "setup.z01" without. False, with name unchanged, when the
// longer name would not fit the buffer.
bool MakeNextVolumeName(char* name, size_t capacity, bool partNumbering);

// The index in name of the last digit of the part-number scheme's volume number ("1" in
// "arc.part1.zep", also in "arc.part1x2.zep"; 0 when the name holds no digit at all).
size_t VolumeNumberPosition(const char* name);

// For tools that are handed some volume of a set: when name looks like a later volume of the
// scheme (a part number other than 1, or an extension of a letter and two digits), first
// receives the name of the first volume that exists beside it (for the extension scheme the
// ".zep", then the ".exe" name) and the result is true.
bool FindFirstVolumeName(const char* name, bool partNumbering, char* first, size_t capacity);
