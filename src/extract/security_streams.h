// Security descriptors ("ACL") and alternate data streams ("STM") stored as sub-blocks after
// an entry, applied to that entry's finished output. Only the Windows NT family has either;
// elsewhere they are passed over without an error.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "archive/extract_options.h"
#include "platform/platform_types.h"

class ArchiveReader;

// Called for every sub-block that follows an entry whose output was made; other sub-block
// names are ignored. wideName may be null.
void ApplySubBlock(ExtractOptions& options, ArchiveReader& reader, const char* name,
                   const wchar16* wideName);

// The two appliers, whatever the system (ApplySubBlock decides whether they run).
// RestoreSecurity sets owner, group and discretionary list (and the system list when that
// privilege is held); a failure logs message 996 and raises exit code 1.
void RestoreSecurity(ArchiveReader& reader, const char* name, const wchar16* wideName);
// Writes the stream named by the sub-block's data (':' and a name that cannot leave the file)
// and puts the host file's times and attributes back as they were.
void RestoreStream(ArchiveReader& reader, const char* name, const wchar16* wideName);

// A self-relative security descriptor whose owner, group and both lists lie inside its size.
// Anything else would make the system read beyond the data (or follow pointers in an absolute
// descriptor).
bool SecurityDescriptorFits(const uint8_t* data, size_t size);
