// Applying "ACL" and "STM" sub-blocks. Not applied yet on any system: the data is passed over
// without an error, and the file keeps the default security and no extra streams.
#include "extract/security_streams.h"

#include "archive/archive_reader.h"

void ApplySubBlock(ExtractOptions& options, ArchiveReader& reader, const char* name,
                   const wchar16* wideName) {
    (void)options;
    (void)reader;
    (void)name;
    (void)wideName;
}
