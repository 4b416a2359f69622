// Win32 operations on an open handle instead of a name: opening without following a reparse
// point, reading what was opened, setting attributes and deleting through the handle, and the
// folders of a walk held open until the work in them is done.
#pragma once
#include <windows.h>

#include "platform/below_walk.h"

// Opens path itself (a reparse point as itself, a folder as well as a file).
HANDLE OpenNoFollow(const wchar_t* path, DWORD access, DWORD share);
// The attributes of what the handle refers to; INVALID_FILE_ATTRIBUTES when unreadable.
DWORD HandleAttributes(HANDLE handle);
// The same for the entry just opened at path, also marked as a reparse point when its name says
// so: a compatibility layer may open a POSIX link's target whatever the flags and show the link
// only in the name's attributes. *handleReachedTarget (optional) tells that case: the handle
// then must not be deleted through or changed, as that would act on the target.
DWORD EntryAttributes(HANDLE handle, const wchar_t* path, bool* handleReachedTarget = nullptr);
inline bool IsReparsePoint(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
// Sets the attributes (times untouched); the handle needs FILE_WRITE_ATTRIBUTES. False also
// where the system has no call for it (Windows 9x): the caller then decides about the name.
bool SetHandleAttributes(HANDLE handle, DWORD attributes);
// Marks for deletion what the handle refers to (a link as itself); it goes when the last
// handle closes. The handle needs DELETE access.
bool DeleteThroughHandle(HANDLE handle);

// One name of a folder listing read through the folder's handle; the name is not terminated.
struct FolderNameRecord {
    ULONG nextEntryOffset;  // 0 on the last record of a batch
    ULONG fileIndex;
    ULONG fileNameLength;   // in bytes
    WCHAR fileName[1];
};
// Reads the next batch of the folder's names (first: from the start) into buffer through its
// handle, which needs FILE_LIST_DIRECTORY; false at the end or on failure. Listing by name
// would open the folder again, which its held sharing mode may not allow.
bool ReadFolderNames(HANDLE folder, void* buffer, DWORD size, bool first);

// The folders of one walk below the destination, opened one by one without following a reparse
// point and held without delete sharing, so that none of them can be renamed away and replaced
// by a link while the caller works in the last one.
class HeldFolders : public ComponentOpener {
public:
    HeldFolders() : count(0) {}
    ~HeldFolders();
    ComponentKind OpenFolder(const wchar16* pathSoFar) override;
    bool MakeFolder(const wchar16* pathSoFar) override;

private:
    static const int CAPACITY = PATH_BUFFER_SIZE / 2;
    HANDLE folders[CAPACITY];
    int count;
};

// Opens an existing entry below the destination for work on its handle: the folders on the way
// are walked and held as above, the entry itself is opened without following it and refused
// (BELOW_LINK, naming it) when it is a reparse point.
BelowResult OpenEntryBelow(const char* path, const wchar16* widePath, DWORD access,
                           HeldFolders& held, HANDLE* handle, char* linkName);
