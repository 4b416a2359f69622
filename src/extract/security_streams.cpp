// Applying "ACL" and "STM" sub-blocks to the file extracted just before them. Descriptors come
// from the archive, so they are checked to lie within their own data before the system sees
// them; stream names are kept from climbing out of their file.
#include "extract/security_streams.h"

#include <string.h>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "archive/sub_block.h"
#include "platform/charset.h"
#include "platform/dir_scan.h"
#include "platform/disk_file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/system.h"
#include "run/error_reporter.h"
#include "run/messages.h"

namespace {

// Read from the archive's descriptor as flags for SetFileSecurityDescriptor; the system-list bit
// is added only when EnableRestorePrivileges succeeds.
const uint32_t OWNER_GROUP_DACL_INFORMATION = 0x07;
const uint32_t SACL_INFORMATION = 0x08;
const uint16_t DESCRIPTOR_SELF_RELATIVE = 0x8000;
// Bytes before the first offset: the control word at 2..3, then the owner, group and two list
// offsets at 4, 8, 12 and 16, each four bytes little-endian.
const size_t DESCRIPTOR_HEADER_SIZE = 20;
const size_t SID_HEADER_SIZE = 8;
const size_t ACL_HEADER_SIZE = 8;
const size_t STREAM_PATH_CAPACITY = 1026;

uint32_t Read32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// An offset of 0 means the part is absent and always fits. The sub-authority count at offset+1 is
// read only after the 8-byte header is known to lie inside size. Sums are taken in 64 bits so that
// an offset near 2^32 cannot wrap. Example: offset 20, count 2, size 36 gives 20+8+8 = 36 <= 36,
// so it fits.
bool SidFits(const uint8_t* data, size_t size, uint32_t offset) {
    if (offset == 0)
        return true;
    if ((uint64_t)offset + SID_HEADER_SIZE > size)
        return false;
    return (uint64_t)offset + SID_HEADER_SIZE + 4u * data[offset + 1] <= size;
}

bool AclFits(const uint8_t* data, size_t size, uint32_t offset) {
    if (offset == 0)
        return true;
    if ((uint64_t)offset + ACL_HEADER_SIZE > size)
        return false;
    // The list's own size, little-endian at offset+2. It must cover at least the list header and
    // end within size.
    uint32_t aclSize = (uint32_t)data[offset + 2] | (uint32_t)data[offset + 3] << 8;
    return aclSize >= ACL_HEADER_SIZE && (uint64_t)offset + aclSize <= size;
}

}  // namespace

bool SecurityDescriptorFits(const uint8_t* data, size_t size) {
    if (data == nullptr || size < DESCRIPTOR_HEADER_SIZE)
        return false;
    // Only self-relative descriptors are accepted, since their parts are offsets that can be
    // checked against size.
    uint16_t control = (uint16_t)(data[2] | data[3] << 8);
    if ((control & DESCRIPTOR_SELF_RELATIVE) == 0)
        return false;
    return SidFits(data, size, Read32(data + 4)) && SidFits(data, size, Read32(data + 8)) &&
           AclFits(data, size, Read32(data + 12)) && AclFits(data, size, Read32(data + 16));
}

void RestoreSecurity(ArchiveReader& reader, const char* name, const wchar16* wideName) {
    GrowArray<uint8_t> descriptor;
    // When the sub-block's data cannot be read, nothing is set and nothing is reported here.
    if (!ReadSubBlockData(reader, &descriptor, nullptr))
        return;
    bool systemListAllowed = EnableRestorePrivileges();
    uint32_t information = OWNER_GROUP_DACL_INFORMATION | (systemListAllowed ? SACL_INFORMATION : 0);
    bool fits = SecurityDescriptorFits(descriptor.items, (size_t)descriptor.count);
    // A descriptor that fails the size checks is never passed to the system, and is reported the
    // same way as a failed set.
    if (!fits || !SetFileSecurityDescriptor(name, wideName, information, descriptor.items, (size_t)descriptor.count)) {
        ReportMessage(reader.name, MessageText(MSG_SECURITY_NOT_SET), name);
        RaiseExitCode(EXITCODE_MINOR);
    }
}

void RestoreStream(ArchiveReader& reader, const char* name, const wchar16* wideName) {
    wchar16 host[PATH_BUFFER_SIZE];
    if (wideName != nullptr && wideName[0] != 0)
        WideCopyBounded(host, wideName, PATH_BUFFER_SIZE);
    else
        AnsiToWide(name, host, PATH_BUFFER_SIZE);

    // A one-letter name followed by ':' would read as a drive.
    wchar16 streamPath[STREAM_PATH_CAPACITY];
    size_t length = 0;
    // Example: a host named "a" with the stream ":x" gives ".\a:x".
    if (WideLength(host) == 1) {
        streamPath[length++] = '.';
        streamPath[length++] = '\\';
    }
    WideCopyBounded(streamPath + length, host, STREAM_PATH_CAPACITY - length);
    length = WideLength(streamPath);
    // Two bytes per UTF-16 unit; an odd last byte is dropped.
    size_t units = (size_t)reader.sub.subData.count / 2;
    // Using >= leaves one unit free for the terminator written at streamName[units].
    if (length + units >= STREAM_PATH_CAPACITY) {
        RaiseExitCode(EXITCODE_DAMAGED);
        return;
    }
    wchar16* streamName = streamPath + length;
    BytesLEToWide(reader.sub.subData.items, streamName, units);
    streamName[units] = 0;
    if (streamName[0] != ':') {
        RaiseExitCode(EXITCODE_DAMAGED);
        return;
    }
    // Works in place on the part after ':', so the ':' that joins host and stream stays.
    StripUnsafePrefix(streamName + 1, streamName + 1);

    FoundEntry hostEntry;
    bool found = FindOne(name, wideName, hostEntry);
    if (found && (hostEntry.attributes & FILE_ATTRIBUTE_READONLY) != 0)
        WriteAttributes(name, wideName, hostEntry.attributes & ~(uint32_t)FILE_ATTRIBUTE_READONLY);

    char narrowPath[PATH_BUFFER_SIZE];
    WideToAnsi(streamPath, narrowPath, sizeof narrowPath);
    DiskFile stream;
    if (stream.CreateOutputOrReport(narrowPath, streamPath) && ReadSubBlockData(reader, nullptr, &stream))
        stream.Close();

    if (found) {
        // Writing the stream touched the host's times.
        DiskFile hostFile;
        if (hostFile.OpenExisting(name, wideName, true, true))
            hostFile.ApplyTimes(&hostEntry.modified, &hostEntry.created, &hostEntry.accessed);
        hostFile.Close();
        WriteAttributes(name, wideName, hostEntry.attributes);
    }
}

void ApplySubBlock(ExtractOptions& options, ArchiveReader& reader, const char* name,
                   const wchar16* wideName) {
    // Neither descriptors nor named streams exist outside the NT family.
    if (NtMajorVersion() == 0)
        return;
    // When restoreSecurity is off, an ACL sub-block does not match SUBHEAD_STREAM either, so it is
    // passed over.
    if (options.restoreSecurity && strcmp(reader.sub.name, SUBHEAD_ACL) == 0)
        RestoreSecurity(reader, name, wideName);
    else if (strcmp(reader.sub.name, SUBHEAD_STREAM) == 0)
        RestoreStream(reader, name, wideName);
}
