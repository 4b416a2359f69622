// Parsing the encryption options. A password from the command line is taken out of argv
// straight away and a warning recommends the file form, which never shows in process lists.
#include "pack/crypt_options.h"

#include <string.h>

#include "archive/format.h"
#include "pack/create_options.h"
#include "pack/crypt_entry_encoder.h"
#include "pack/pack_report.h"

namespace {

// The value's characters in argv itself, so the password can be wiped there.
char* ValueInPlace(const char* inlineValue, int argc, char** argv, int& index) {
    // An inline value points inside argv[index], after the "="; recomputing it from argv[index]
    // gives the same address as a writable pointer, so the password can be wiped in place.
    if (inlineValue != nullptr)
        return argv[index] + (inlineValue - argv[index]);
    // Without a following argument the result is null and index stays where it was.
    if (index + 1 >= argc)
        return nullptr;
    // Moves index onto the value, so the caller's loop skips it.
    return argv[++index];
}

}  // namespace

bool ParseCryptOption(const std::string& name, const char* inlineValue, int argc, char** argv,
                      int& index, CreateOptions& options) {
    // This option takes no value, so it is handled before a value is fetched and never consumes
    // the next argument.
    if (name == "--encrypt-headers") {
        options.encryptHeaders = true;
        return true;
    }
    char* value = ValueInPlace(inlineValue, argc, argv, index);
    if (value == nullptr) {
        PackError("%s needs a value", name.c_str());
        return false;
    }
    if (name == "--crypt-version") {
        if (strcmp(value, "29") == 0)
            options.cryptVersion = UNPACK_VERSION_29;
        else if (strcmp(value, "36") == 0)
            options.cryptVersion = UNPACK_VERSION_36;
        else {
            PackError("--crypt-version takes 29 or 36, not '%s'", value);
            return false;
        }
        return true;
    }
    // A second --password or --password-file is refused; a --password value is still wiped, while
    // a file path is left visible.
    if (options.password.IsSet()) {
        HideArgument(name == "--password" ? value : nullptr);
        PackError("give one password only");
        return false;
    }
    if (name == "--password-file") {
        const char* problem = "";
        if (!options.password.ReadFromFile(value, &problem)) {
            PackError("the password file %s %s", value, problem);
            return false;
        }
        return true;
    }
    // The argument is wiped whether or not Set accepted it, so a rejected password also leaves the
    // process list.
    bool taken = options.password.Set(value);
    HideArgument(value);
    if (!taken) {
        PackError("the password is empty or longer than 127 bytes");
        return false;
    }
    PackWarning("a password given with --password shows in the process list; "
                "--password-file keeps it private");
    return true;
}

std::unique_ptr<EntryEncoder> EncoderWithCrypt(std::unique_ptr<EntryEncoder> inner,
                                               const CreateOptions& options) {
    // A null inner comes back as null, and without a password the encoder is returned unwrapped.
    if (!inner || !options.password.IsSet())
        return inner;
    return std::unique_ptr<EntryEncoder>(
        new EncryptingEncoder(std::move(inner), options.password.Text(), (uint8_t)options.cryptVersion));
}

std::unique_ptr<HeaderCipher> HeaderCipherFor(const CreateOptions& options) {
    // --encrypt-headers without a password gives null, so the headers stay plain.
    if (!options.encryptHeaders || !options.password.IsSet())
        return nullptr;
    return std::unique_ptr<HeaderCipher>(
        new HeaderCipher(options.password.Text(), options.cryptVersion >= UNPACK_VERSION_36));
}
