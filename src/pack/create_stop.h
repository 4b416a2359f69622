// zep create and stop requests (Ctrl-C, SIGTERM): the first one ends the run at the next chunk,
// deleting everything written; a second one ends it at once, deleting the file being written.
#pragma once

void CatchCreateStopRequests();
// A stop was asked for: the run deletes what it wrote and ends with CREATE_STOPPED.
bool CreateStopRequested();
// The file an immediate end deletes (null or empty: none); kept in a buffer of its own.
void NoteFileBeingWritten(const char* path);
