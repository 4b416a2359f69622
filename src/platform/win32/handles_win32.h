// Win32 operations on an open handle instead of a name: opening without following a reparse
// point, reading what was opened, setting attributes and deleting through the handle, and the
// folders of a walk held open until the work in them is done.
#pragma once
#include <windows.h>

#include "platform/below_walk.h"

// Opens path itself (a reparse point as itself, a folder as well as a file).
HANDLE OpenNoFollow(const wchar_t* path, DWORD access, DWORD share);

enum OpenWhat {
    OPEN_EXISTING_ENTRY,  // a file or a folder, a reparse point as itself
    CREATE_NEW_FILE,
    CREATE_NEW_FOLDER,
};
// Opens or creates the one name (nameLength units, no separator) inside the folder held open
// as parent, so that no name on the way there is looked up again; path is the same entry's
// full name, used only where the system has no call for relative opens (then nothing is
// relative). Fails with ERROR_FILE_EXISTS when a new entry's name is taken. Handles do
// synchronous I/O as CreateFileW's do.
HANDLE OpenInFolder(HANDLE parent, const wchar16* name, size_t nameLength, const wchar16* path,
                    DWORD access, DWORD share, OpenWhat what);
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
// The same listing with each entry's attributes and size.
struct FolderEntryRecord {
    ULONG nextEntryOffset;
    ULONG fileIndex;
    LARGE_INTEGER creationTime;
    LARGE_INTEGER lastAccessTime;
    LARGE_INTEGER lastWriteTime;
    LARGE_INTEGER changeTime;
    LARGE_INTEGER endOfFile;
    LARGE_INTEGER allocationSize;
    ULONG fileAttributes;
    ULONG fileNameLength;  // in bytes
    WCHAR fileName[1];
};
bool ReadFolderEntries(HANDLE folder, void* buffer, DWORD size, bool first);
// Renames what the handle refers to (it needs DELETE access) to name inside folder, never
// replacing an existing entry.
bool RenameThroughHandle(HANDLE entry, HANDLE folder, const wchar16* name, size_t nameLength);

// The folders of one walk below the destination. The walk starts from a base folder the user
// chose, opened by name; every folder after it is opened relative to the one before without
// following a reparse point, checked on that handle and held (without delete sharing where
// nobody else prevents it) until the caller is done. A name checked is never looked up again:
// the next step starts from the handle, so a folder renamed, swapped or made a junction after
// its check cannot steer the walk.
class HeldFolders : public ComponentOpener {
public:
    HeldFolders() : base(INVALID_HANDLE_VALUE), count(0) {}
    ~HeldFolders();
    // Opens the first baseLength units of path (nothing: the current folder) as the base.
    bool OpenBase(const wchar16* path, size_t baseLength);
    ComponentKind OpenFolder(const wchar16* pathSoFar) override;
    bool MakeFolder(const wchar16* pathSoFar) override;
    // The folder the next name is opened in: the last one held, else the base.
    HANDLE Last() const { return count > 0 ? folders[count - 1] : base; }

private:
    HeldFolders(const HeldFolders&) = delete;
    HeldFolders& operator=(const HeldFolders&) = delete;
    static const int CAPACITY = PATH_BUFFER_SIZE / 2;
    HANDLE base;
    HANDLE folders[CAPACITY];
    int count;
};

// The last component of a path (after its last separator) and its length.
const wchar16* LastComponent(const wchar16* path, size_t* length);

// Opens an existing entry below the destination for work on its handle: the folders on the way
// are walked and held as above, the entry itself is opened without following it and refused
// (BELOW_LINK, naming it) when it is a reparse point.
BelowResult OpenEntryBelow(const char* path, const wchar16* widePath, DWORD access,
                           HeldFolders& held, HANDLE* handle, char* linkName);
