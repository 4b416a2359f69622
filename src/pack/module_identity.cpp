// Putting an installer author's identity into the module: for the Windows module its icon,
// start dialog picture, version information and manifest level (by rewriting the resource
// section), for the Linux module a block after the program that its --version shows.
#include "pack/module_identity.h"

#include <stdio.h>

#include <algorithm>

#include "archive/format.h"
#include "archive/identity_block.h"
#include "pack/manifest_level.h"
#include "pack/pack_report.h"
#include "pack/pe_image.h"
#include "pack/pe_resources.h"
#include "pack/sfx_module.h"

namespace {

// Language given to the new version resource always, and to the new icons unless the module's own
// icon group has a language of its own.
const uint16_t LANGUAGE_US_ENGLISH = 0x0409;
// Lowest number the search for free icon image numbers starts from.
const uint16_t FIRST_ICON_ID = 1;

// The whole file; false when it cannot be read (or is larger than the module may grow).
bool ReadSmallFile(const std::string& path, std::vector<uint8_t>& bytes) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    // Cleared first because ApplyModuleIdentity reads the icon and then the picture into the same
    // vector.
    bytes.clear();
    uint8_t chunk[65536];
    size_t got;
    // Reads in 64 KB chunks from a stack buffer and stops at end of file, on a read error, or once
    // the bytes held exceed MARKER_SEARCH_BUFFER.
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0 && bytes.size() <= MARKER_SEARCH_BUFFER)
        bytes.insert(bytes.end(), chunk, chunk + got);
    // ferror tells a read failure apart from the normal end of file, so a short final chunk is not
    // a failure.
    bool ok = ferror(file) == 0;
    fclose(file);
    return ok;
}

// Replaces the icon group the module loads and the images it lists (images another group
// still lists stay); the new images take the lowest free numbers.
void ReplaceIcons(std::vector<ResourceItem>& items, const std::vector<IconImage>& icons, uint16_t language) {
    // oldIds collects the image numbers listed by our group (MODULE_ICON_ID), keptIds those listed
    // by every other icon group; ids is scratch filled by IconGroupIds for each group.
    std::vector<uint16_t> oldIds, keptIds, ids;
    for (const ResourceItem& item : items) {
        // A group whose data IconGroupIds cannot read adds no numbers, so its images are neither
        // protected nor removed.
        if (!item.type.Is(RESOURCE_GROUP_ICON) || !IconGroupIds(item.data, ids))
            continue;
        std::vector<uint16_t>& into = item.name.Is(MODULE_ICON_ID) ? oldIds : keptIds;
        into.insert(into.end(), ids.begin(), ids.end());
    }
    // Our group goes first, then each of its images that no other group lists: with our group
    // listing 1 and 2 and another listing 2, only image 1 is removed.
    RemoveResourceItems(items, RESOURCE_GROUP_ICON, &MODULE_ICON_ID);
    for (uint16_t id : oldIds)
        if (std::find(keptIds.begin(), keptIds.end(), id) == keptIds.end())
            RemoveResourceItems(items, RESOURCE_ICON, &id);
    uint16_t firstId = FIRST_ICON_ID;
    // Finds the lowest firstId for which firstId to firstId+n-1 are all free. With images 1 and 3
    // present and two new icons: 1 clashes, 2 clashes at 3, 3 clashes, 4 leaves 4 and 5 free. When
    // a pass finds no clash, firstId stays as it is and the loop ends.
    for (bool clash = true; clash;) {
        clash = false;
        for (size_t i = 0; i < icons.size() && !clash; i++) {
            uint16_t id = (uint16_t)(firstId + i);
            clash = FindResourceItem(items, RESOURCE_ICON, &id) != nullptr;
        }
        firstId = (uint16_t)(firstId + (clash ? 1 : 0));
    }
    // Each new image takes the same language as the group built below.
    for (size_t i = 0; i < icons.size(); i++) {
        ResourceItem icon;
        icon.type = ResourceId::Number(RESOURCE_ICON);
        icon.name = ResourceId::Number((uint16_t)(firstId + i));
        icon.language = language;
        icon.data = icons[i].data;
        items.push_back(icon);
    }
    ResourceItem group;
    group.type = ResourceId::Number(RESOURCE_GROUP_ICON);
    group.name = ResourceId::Number(MODULE_ICON_ID);
    group.language = language;
    // Built from the same icons and firstId as the images pushed above.
    group.data = BuildIconGroup(icons, firstId);
    items.push_back(group);
}

// Sets the reason and returns false, so a check can fail with a single return statement.
bool Fail(std::string& problem, const char* text) {
    problem = text;
    return false;
}

// The Linux module shows the version fields from a block placed right after it.
void AppendLinuxIdentity(std::vector<uint8_t>& module, const std::vector<VersionField>& fields) {
    // Lines follow the order of VERSION_KEYS. For each key the backward search takes the last
    // field with that key, so a key given twice keeps its later value, and keys outside
    // VERSION_KEYS are left out.
    std::string text;
    for (const char* key : VERSION_KEYS)
        for (size_t i = fields.size(); i-- > 0;)
            if (fields[i].key == key) {
                text += fields[i].key + "=" + fields[i].value + "\n";
                break;
            }
    // Block layout: the identity mark, the text length as two little-endian bytes (only its low 16
    // bits), then the text. A 300-byte text gives the bytes 0x2C, 0x01.
    std::vector<uint8_t> block = IdentityBlockMark();
    block.push_back((uint8_t)text.size());
    block.push_back((uint8_t)(text.size() >> 8));
    block.insert(block.end(), text.begin(), text.end());
    module.insert(module.end(), block.begin(), block.end());
}

}  // namespace

// Matches only the exact option names; the value is split off and handled by ParseIdentityOption.
bool IsIdentityOption(const std::string& name) {
    return name == "--icon" || name == "--picture" || name == "--version-info" || name == "--elevation";
}

// --version-info may repeat and each value is added to the list; --elevation, --icon and --picture
// keep only their last value.
bool ParseIdentityOption(const std::string& name, const std::string& value, ModuleIdentity& identity) {
    if (name == "--version-info") {
        VersionField field;
        std::string problem;
        if (!ParseVersionField(value, field, problem)) {
            PackError("%s", problem.c_str());
            return false;
        }
        identity.versionInfo.push_back(field);
    } else if (name == "--elevation") {
        if (!IsElevationLevel(value)) {
            PackError("--elevation takes asInvoker, highestAvailable or requireAdministrator, not '%s'", value.c_str());
            return false;
        }
        identity.elevation = value;
    } else if (value.empty()) {
        PackError("%s needs a file", name.c_str());
        return false;
    } else {
        (name == "--icon" ? identity.iconFile : identity.pictureFile) = value;
    }
    return true;
}

// Reads the resource tree into a flat item list, edits that list, then rebuilds the tree and puts
// it in place. Every check comes before ReplaceResourceSection, the only step that writes to
// module, so a failed request leaves module as it was.
bool RewriteModuleResources(std::vector<uint8_t>& module, const IdentityResources& resources, std::string& problem) {
    PeImage image;
    if (!ParsePeImage(module, image, problem))
        return false;
    const PeDirectory& directory = image.directories[PE_DIRECTORY_RESOURCE];
    // The resource directory must be non-empty and point into a section; otherwise index is -1.
    int index = directory.size != 0 ? FindPeSection(image, directory.virtualAddress) : -1;
    if (index < 0)
        return Fail(problem, "it has no resource section");
    const PeSection& section = image.sections[(size_t)index];
    // The whole section is rebuilt from the items, so the tree must start at the section's first
    // byte.
    if (directory.virtualAddress != section.virtualAddress)
        return Fail(problem, "its resources do not start its resource section");
    // Reads the smaller of the virtual and raw sizes, with a virtual size of 0 meaning the raw
    // size. Virtual 0x1234 with raw 0x1400 reads 0x1234; virtual 0x2000 with raw 0x1400 reads
    // 0x1400, because only the raw bytes are in the file.
    uint32_t size = section.virtualSize != 0 && section.virtualSize < section.rawSize ? section.virtualSize
                                                                                     : section.rawSize;
    std::vector<ResourceItem> items;
    if (!ReadResources(&module[section.rawOffset], size, section.virtualAddress, items, problem))
        return false;

    // Default language; icon replacement takes the language of the module's own icon group
    // instead.
    uint16_t language = LANGUAGE_US_ENGLISH;
    if (!resources.icons.empty()) {
        const ResourceItem* group = FindResourceItem(items, RESOURCE_GROUP_ICON, &MODULE_ICON_ID);
        if (group == nullptr)
            return Fail(problem, "it has no icon of ours to replace");
        language = group->language;
        ReplaceIcons(items, resources.icons, language);
    }
    if (!resources.picture.empty()) {
        ResourceItem* picture = FindResourceItem(items, RESOURCE_BITMAP, &MODULE_PICTURE_ID);
        if (picture == nullptr)
            return Fail(problem, "it has no dialog picture of ours to replace");
        picture->data = resources.picture;
    }
    // Fails both when the manifest resource is missing and when SetRequestedLevel cannot set the
    // level in its text.
    if (!resources.elevation.empty()) {
        ResourceItem* manifest = FindResourceItem(items, RESOURCE_MANIFEST, &MODULE_MANIFEST_ID);
        std::string text = manifest != nullptr ? std::string(manifest->data.begin(), manifest->data.end()) : "";
        if (manifest == nullptr || !SetRequestedLevel(text, resources.elevation))
            return Fail(problem, "its manifest requests no execution level");
        manifest->data.assign(text.begin(), text.end());
    }
    if (!resources.versionInfo.empty()) {
        // Every version resource goes, whatever its name or language, and one with number 1 takes
        // its place.
        RemoveResourceItems(items, RESOURCE_VERSION, nullptr);
        ResourceItem version;
        version.type = ResourceId::Number(RESOURCE_VERSION);
        version.name = ResourceId::Number(1);
        version.language = LANGUAGE_US_ENGLISH;
        version.data = BuildVersionResource(resources.versionInfo);
        items.push_back(version);
    }
    // Built for the section's current virtual address, because ReplaceResourceSection puts the
    // resource section back at that same address.
    return ReplaceResourceSection(module, BuildResources(items, section.virtualAddress), problem);
}

int ApplyModuleIdentity(const ModuleIdentity& identity, const std::string& modulePath, std::vector<uint8_t>& module) {
    IdentityResources resources;
    resources.versionInfo = identity.versionInfo;
    resources.elevation = identity.elevation;
    if (IsLinuxModule(module)) {
        // Reports only the first option that does not apply, checked in the order icon, picture,
        // elevation.
        const char* meaningless = !identity.iconFile.empty()      ? "--icon"
                                  : !identity.pictureFile.empty() ? "--picture"
                                  : !identity.elevation.empty()   ? "--elevation"
                                                                  : nullptr;
        if (meaningless != nullptr) {
            PackError("%s has no meaning for the Linux module; only --version-info does", meaningless);
            return CREATE_USAGE;
        }
        AppendLinuxIdentity(module, identity.versionInfo);
    } else {
        std::vector<uint8_t> file;
        std::string problem;
        // Loops over the icon file and then the picture file and skips those not given.
        const std::string* paths[2] = {&identity.iconFile, &identity.pictureFile};
        for (int which = 0; which < 2; which++) {
            const std::string& path = *paths[which];
            if (path.empty())
                continue;
            const char* what = which == 0 ? "icon" : "picture";
            if (!ReadSmallFile(path, file)) {
                PackError("cannot read the %s %s", what, path.c_str());
                return CREATE_IO_FAILURE;
            }
            // The icon file becomes a list of images, the picture file the bytes of a bitmap
            // resource.
            bool ok = which == 0 ? ParseIconFile(file, resources.icons, problem)
                                 : ParseBitmapFile(file, resources.picture, problem);
            if (!ok) {
                PackError("the %s %s cannot be used: %s", what, path.c_str(), problem.c_str());
                return CREATE_USAGE;
            }
        }
        if (!RewriteModuleResources(module, resources, problem)) {
            PackError("the module %s cannot take an icon, picture or version information: %s", modulePath.c_str(),
                      problem.c_str());
            return CREATE_IO_FAILURE;
        }
    }
    // Checked after both branches, since each one makes the module larger; the archive is appended
    // after the module and must begin within MARKER_SEARCH_LAST_OFFSET.
    if (module.size() > (size_t)MARKER_SEARCH_LAST_OFFSET) {
        PackError("with this icon and picture the module grows to %u bytes; the archive must start within the "
                  "first %u bytes, so use smaller images",
                  (unsigned)module.size(), (unsigned)MARKER_SEARCH_LAST_OFFSET);
        return CREATE_USAGE;
    }
    return CREATE_OK;
}
