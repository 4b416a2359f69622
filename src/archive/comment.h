// The archive comment, which is the installer's script: found as the "CMT" sub-block, read
// stored or packed, and turned into narrow text (UTF-16 comments are converted).
#pragma once
#include <stdint.h>
#include "platform/containers.h"

class ArchiveReader;

// Reads the comment of the archive at path. On success text receives a new zero-terminated
// copy (HeapAllocate; the caller releases it with HeapRelease) and length its byte count;
// otherwise both are left as they were. Resets the exit code first.
void ReadSfxComment(const char* path, char** text, int32_t* length);
// The comment of an open, checked archive into text; true when it is not empty. The file
// position is left where it was.
bool LoadCommentText(ArchiveReader& reader, GrowArray<uint8_t>& text);
// The current "CMT" sub-block's data as narrow text; its length, 0 on failure.
int32_t DecodeCommentText(ArchiveReader& reader, GrowArray<uint8_t>& text);
