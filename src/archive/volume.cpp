// The switch to the next volume of a multi-volume archive. Following volumes is not built
// yet: every switch reports the volume as absent and leaves the current one as it was.
#include "archive/volume.h"

#include "archive/archive_reader.h"
#include "sfx/error_reporter.h"
#include "sfx/messages.h"

bool SwitchToNextVolume(ArchiveReader& reader, PackedStream* stream, char commandLetter) {
    (void)stream;
    (void)commandLetter;
    ReportMessage(reader.name, MessageText(MSG_VOLUME_ABSENT));
    return false;
}
