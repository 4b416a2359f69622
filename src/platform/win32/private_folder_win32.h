// A new folder that only the current user, SYSTEM and the Administrators can use, whatever the
// rights of the folder it is made in (a shared temporary folder lets anyone add to it).
#pragma once

// Makes path with its own protected access list, inherited by everything made inside; false
// when the name exists already (nothing planted beforehand is ever taken over).
bool CreateFolderForUserOnly(const char* path);
