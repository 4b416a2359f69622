// The version information resource of a Windows program: the fields zep create takes with
// --version-info, the resource built from them (English, Unicode), and a reader for it.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

struct VersionField {
    std::string key;    // one of VERSION_KEYS
    std::string value;  // UTF-8
};

// The keys taken, in the order they are written.
extern const char* const VERSION_KEYS[7];
const size_t MAX_VERSION_VALUE = 1024;

// Splits "KEY=VALUE" and checks both; problem tells what is wrong.
bool ParseVersionField(const std::string& text, VersionField& field, std::string& problem);

// The leading "a[.b[.c[.d]]]" of text, each part 0..65535; false when text does not start so.
bool ParseVersionNumber(const std::string& text, uint16_t parts[4]);

// The resource for fields (a later field replaces an earlier one with the same key). The
// numeric versions come from FileVersion and ProductVersion (each standing in for the other
// when only one is given).
std::vector<uint8_t> BuildVersionResource(const std::vector<VersionField>& fields);

// The strings and numeric file version of a version resource; false when it is damaged.
bool ReadVersionResource(const std::vector<uint8_t>& resource, std::vector<VersionField>& strings,
                         uint16_t fileVersion[4]);
