// The walk of a path below the destination, one folder at a time, kept apart from the system
// calls so that its decisions (what is the user's, what must be a plain folder, when to make
// one, which link to name) are the same everywhere and can be tried without the system.
#pragma once
#include "platform/below_destination.h"
#include "platform/platform_types.h"

enum ComponentKind {
    COMPONENT_FOLDER = 0,  // a plain folder, now held open by the opener
    COMPONENT_LINK,        // a link or reparse point of any kind
    COMPONENT_FILE,        // something other than a folder
    COMPONENT_MISSING,
    COMPONENT_FAILED,
};

// The system side of the walk. Both calls get the path cut after the component in question
// (zero-terminated there); an opener keeps the folders it opened until the caller is done,
// so that none of them can be swapped for a link in between.
class ComponentOpener {
public:
    virtual ComponentKind OpenFolder(const wchar16* pathSoFar) = 0;
    virtual bool MakeFolder(const wchar16* pathSoFar) = 0;

protected:
    ~ComponentOpener() = default;
};

// Length of the part of path that the walk takes as given because only the user can write it:
// everything up to the last component of an absolute (drive, rooted or UNC) name, nothing of a
// relative one.
size_t UserChosenLength(const wchar16* path);

// Opens (and with create, makes) every folder of path before its last component. On
// BELOW_DONE *lastStart is where the last component begins; on BELOW_LINK linkName (holding
// PATH_BUFFER_SIZE units) receives the path up to and including the link. An empty component
// or "." is passed over; ".." and an empty, "." or ".." last component fail. path is restored
// before return.
BelowResult WalkToLastComponent(wchar16* path, bool create, ComponentOpener& opener,
                                size_t* lastStart, wchar16* linkName);
// The same for the folders after the first start units (taken as given), without judging what
// follows the last separator: *lastStart is where that begins (the end, for a path that ends
// in a separator).
BelowResult WalkFolders(wchar16* path, size_t start, bool create, ComponentOpener& opener,
                        size_t* lastStart, wchar16* linkName);
