// The packer's password buffer and reading a password file. Every temporary copy of the
// password is wiped before the function returns, on failure as well.
#include "pack/crypt_password.h"

#include <stdio.h>
#include <string.h>

#include "crypt/key_setup.h"
#include "platform/wipe.h"

namespace {

const size_t MAX_PASSWORD = PASSWORD_CAPACITY - 1;

}  // namespace

PackPassword::~PackPassword() {
    Clear();
    // The derived keys of every salt used are still cached; they go with the password.
    ClearKeyCache();
}

void PackPassword::Clear() {
    WipeMemory(text, sizeof text);
}

bool PackPassword::Set(const char* password) {
    size_t length = password != nullptr ? strlen(password) : 0;
    if (length == 0 || length > MAX_PASSWORD)
        return false;
    memcpy(text, password, length + 1);
    return true;
}

bool PackPassword::ReadFromFile(const char* path, const char** problem) {
    FILE* file = fopen(path, "rb");
    if (file == nullptr) {
        *problem = "cannot be read";
        return false;
    }
    // Unbuffered, so no copy of the line stays behind in a stdio buffer we cannot wipe.
    setvbuf(file, nullptr, _IONBF, 0);
    // One byte more than a line may hold (CR LF included), so an over-long line shows.
    char line[PASSWORD_CAPACITY + 2];
    size_t length = 0;
    bool ended = false;
    int c;
    while (!ended && (c = getc(file)) != EOF) {
        if (c == '\n') {
            ended = true;
        } else if (length < sizeof line - 1) {
            line[length++] = (char)c;
        } else {
            length = sizeof line;  // too long: no need to read further
            break;
        }
    }
    bool readFailed = ferror(file) != 0;
    fclose(file);
    bool ok = false;
    if (readFailed) {
        *problem = "cannot be read";
    } else if (length == sizeof line) {
        *problem = "holds a first line longer than 127 bytes";
    } else {
        if (length > 0 && line[length - 1] == '\r')
            length--;
        line[length] = 0;
        if (length == 0)
            *problem = "holds no password on its first line";
        else if (memchr(line, 0, length) != nullptr)
            *problem = "holds a zero byte, which cannot be part of a password";
        else if (!Set(line))
            *problem = "holds a first line longer than 127 bytes";
        else
            ok = true;
    }
    WipeMemory(line, sizeof line);
    return ok;
}

void HideArgument(char* argument) {
    if (argument != nullptr)
        WipeMemory(argument, strlen(argument));
}
