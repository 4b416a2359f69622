// The resource tree of a Windows program as a flat list (type, name, language, data), read
// from a resource section and built back into one.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "platform/platform_types.h"

// Standard resource types.
const uint16_t RESOURCE_ICON = 3;
const uint16_t RESOURCE_BITMAP = 2;
const uint16_t RESOURCE_GROUP_ICON = 14;
const uint16_t RESOURCE_VERSION = 16;
const uint16_t RESOURCE_MANIFEST = 24;

// A type or name: a number, or a string when isName.
struct ResourceId {
    bool isName = false;
    uint16_t id = 0;
    std::u16string name;

    static ResourceId Number(uint16_t id) {
        ResourceId r;
        r.id = id;
        return r;
    }
    bool Is(uint16_t number) const { return !isName && id == number; }
};

// Named entries come first, in the order of their UTF-16 units, then numbered ones: the
// order the loader's binary search expects.
bool ResourceIdLess(const ResourceId& a, const ResourceId& b);
bool ResourceIdEqual(const ResourceId& a, const ResourceId& b);

struct ResourceItem {
    ResourceId type;
    ResourceId name;
    uint16_t language = 0;
    uint32_t codePage = 0;
    std::vector<uint8_t> data;
};

// Reads the tree of a resource section whose first byte lies at sectionRva. The bytes are
// treated as hostile: every offset is checked and the tree must have the usual three levels.
bool ReadResources(const uint8_t* section, size_t size, uint32_t sectionRva, std::vector<ResourceItem>& items,
                   std::string& problem);

// Builds a resource section for the address sectionRva from items (in any order).
std::vector<uint8_t> BuildResources(std::vector<ResourceItem> items, uint32_t sectionRva);

// The first item of this type (and name, when name is not null), or null.
ResourceItem* FindResourceItem(std::vector<ResourceItem>& items, uint16_t type, const uint16_t* name);
// Removes every item of this type (and name, when not null); returns how many went.
size_t RemoveResourceItems(std::vector<ResourceItem>& items, uint16_t type, const uint16_t* name);
