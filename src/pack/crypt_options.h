// The encryption options of zep create: --password, --password-file, --encrypt-headers and the
// test option --crypt-version, parsed into CreateOptions, and the encoder and header cipher
// that carry them out.
#pragma once
#include <memory>
#include <string>

#include "pack/crypt_headers.h"
#include "pack/entry_encoder.h"

struct CreateOptions;

// Handles one of the options above; name is the option without any "=value", inlineValue its
// value when it came as "--name=value" (else null), index the position of the option in argv,
// moved on when the value is the next argument. False with the reason printed.
bool ParseCryptOption(const std::string& name, const char* inlineValue, int argc, char** argv,
                      int& index, CreateOptions& options);

// The encoder to pack with: inner itself without a password, else inner wrapped so that every
// entry is encrypted. The password in options must outlive the result.
std::unique_ptr<EntryEncoder> EncoderWithCrypt(std::unique_ptr<EntryEncoder> inner,
                                               const CreateOptions& options);
// The cipher for encrypted headers, or null when the headers stay plain.
std::unique_ptr<HeaderCipher> HeaderCipherFor(const CreateOptions& options);
