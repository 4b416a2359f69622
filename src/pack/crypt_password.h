// The packer's password: taken from the command line or from the first line of a file, kept
// in one fixed buffer that is wiped when it goes, never copied into strings or printed.
#pragma once
#include <stddef.h>

#include "platform/platform_types.h"

class PackPassword {
public:
    PackPassword() { text[0] = 0; }
    ~PackPassword();
    PackPassword(const PackPassword&) = delete;
    PackPassword& operator=(const PackPassword&) = delete;

    // Takes the password; false (and nothing kept) when it is empty or longer than the
    // extractor accepts (PASSWORD_CAPACITY - 1 bytes).
    bool Set(const char* password);
    // The first line of a file without its line end (LF or CR LF); false with the reason in
    // problem when the file cannot be read, the line is empty or too long.
    bool ReadFromFile(const char* path, const char** problem);
    void Clear();

    bool IsSet() const { return text[0] != 0; }
    const char* Text() const { return text; }

private:
    char text[PASSWORD_CAPACITY];
};

// Overwrites a command-line argument in place, so that the process list stops showing it
// (the original was visible until now; this only shortens the exposure).
void HideArgument(char* argument);
