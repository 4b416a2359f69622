// Security descriptors ("ACL") and alternate data streams ("STM") stored as sub-blocks after
// an entry, applied to that entry's finished output.
#pragma once
#include "archive/extract_options.h"
#include "platform/platform_types.h"

class ArchiveReader;

// Called for every sub-block that follows an entry whose output was made; other sub-block
// names are ignored. wideName may be null.
void ApplySubBlock(ExtractOptions& options, ArchiveReader& reader, const char* name,
                   const wchar16* wideName);
