// zep create's identity options for an installer (--icon, --picture, --version-info,
// --elevation) and how they are put into the module before the archive is appended.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "pack/image_files.h"
#include "pack/version_info.h"

struct ModuleIdentity {
    std::string iconFile;
    std::string pictureFile;
    std::string elevation;  // empty: the module's own level
    std::vector<VersionField> versionInfo;

    bool Any() const { return !iconFile.empty() || !pictureFile.empty() || !elevation.empty() || !versionInfo.empty(); }
};

// The resource numbers the Windows module loads its icon and start dialog picture by.
const uint16_t MODULE_ICON_ID = 100;
const uint16_t MODULE_PICTURE_ID = 101;
const uint16_t MODULE_MANIFEST_ID = 1;

// Takes one identity option (name as typed, value already split off). Returns false with the
// reason printed when the value is refused.
bool ParseIdentityOption(const std::string& name, const std::string& value, ModuleIdentity& identity);
bool IsIdentityOption(const std::string& name);

// Reads and checks the identity's files and rewrites module (a Windows or Linux module) to
// carry it. Returns CREATE_OK, CREATE_USAGE for input that cannot be used, or
// CREATE_IO_FAILURE when a file cannot be read or the module cannot be rewritten; the reason
// is printed.
int ApplyModuleIdentity(const ModuleIdentity& identity, const std::string& modulePath, std::vector<uint8_t>& module);

// The identity's inputs, read and checked.
struct IdentityResources {
    std::vector<IconImage> icons;       // empty: the module's icon stays
    std::vector<uint8_t> picture;       // a bitmap resource; empty: the module's picture stays
    std::vector<VersionField> versionInfo;
    std::string elevation;
};

// The Windows side: rewrites the resources of a program; problem tells why it cannot be done.
bool RewriteModuleResources(std::vector<uint8_t>& module, const IdentityResources& resources, std::string& problem);
