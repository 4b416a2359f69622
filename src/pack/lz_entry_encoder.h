// The LZ method behind the packer's per-file encoder seam.
#pragma once
#include <memory>

#include "pack/entry_encoder.h"

// An LZ encoder for entries of unpack version 29; null when level is outside 1..5 or the
// encoder's memory cannot be had.
std::unique_ptr<EntryEncoder> CreateLzEntryEncoder(int level);
