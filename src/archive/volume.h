// Moving from one volume of a multi-volume archive to the next. For now the switch always
// fails with "The required volume is absent", leaving the current volume open where it was.
#pragma once

class ArchiveReader;
class PackedStream;

// stream: the packed data stream that ran out of bytes, or null when the extraction driver
// asks at the end of a volume. commandLetter is handed through unchanged.
bool SwitchToNextVolume(ArchiveReader& reader, PackedStream* stream, char commandLetter);
