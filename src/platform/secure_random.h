// Random bytes from the operating system's cryptographic source, for salts and anything else
// an attacker must not be able to predict. No fallback to a weaker generator: a caller that
// gets false has to give up rather than write a guessable salt.
#pragma once
#include <stddef.h>

// Fills size bytes; false when the system source failed (the buffer is then wiped).
bool SecureRandomBytes(void* buffer, size_t size);
