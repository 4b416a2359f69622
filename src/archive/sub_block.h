// Reading the data of the reader's current sub-block (the comment, security descriptors,
// alternate streams): stored or packed, optionally encrypted, always CRC-checked.
#pragma once
#include <stdint.h>
#include "platform/containers.h"

class ArchiveReader;
class DiskFile;

// Into data (sized to the sub-block's unpacked size) when file is null, else written to file.
// True on success; on a data CRC failure the vector is emptied. Uses a stream of its own
// and a decoder made for this call, so the extraction's solid state is never touched.
bool ReadSubBlockData(ArchiveReader& reader, GrowArray<uint8_t>* data, DiskFile* file);
