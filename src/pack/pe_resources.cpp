// Reading and building the three-level resource tree (type, name, language) of a Windows
// program: directories first, then name strings, data entries and the data itself.
#include "pack/pe_resources.h"

#include <algorithm>

#include "pack/le_bytes.h"

namespace {

// The top bit has two uses: in an entry's name field it marks a string name whose offset is in the
// low bits, and in its target it marks a subdirectory rather than a data entry.
const uint32_t SUBDIRECTORY_BIT = 0x80000000u;
// A directory header takes 16 bytes, with the named-entry count at +12 and the numbered-entry
// count at +14; its 8-byte entries follow straight after it.
const size_t DIRECTORY_SIZE = 16;
const size_t ENTRY_SIZE = 8;
// A data entry holds the data's RVA, its length and its code page; BuildResources leaves the last
// four bytes zero.
const size_t DATA_ENTRY_SIZE = 16;
// A section of our size holds a few dozen resources; a tree whose entries add up to more
// than this is damaged (or built to make the reader walk the same branches again and again).
const int MAX_ENTRIES = 4096;

// Walks the tree depth first, filling one shared ResourceItem level by level; each data entry it
// reaches appends a copy of that item. entriesLeft is spent across the whole walk, so branches
// reached again and again still end it.
struct TreeReader {
    const uint8_t* section;
    size_t size;
    uint32_t sectionRva;
    std::vector<ResourceItem>& items;
    std::string& problem;
    int entriesLeft = MAX_ENTRIES;

    bool Fail(const char* text) {
        problem = text;
        return false;
    }

    // A name is a 16-bit length followed by that many UTF-16 units. The checks subtract rather
    // than add, so a huge offset or length cannot wrap: with size 100 and offset 90, at most 4
    // units fit.
    bool ReadName(uint32_t offset, std::u16string& name) {
        if (offset > size || size - offset < 2)
            return Fail("a resource name lies outside the section");
        size_t length = GetLe16(section + offset);
        if ((size - offset - 2) / 2 < length)
            return Fail("a resource name lies outside the section");
        name.clear();
        for (size_t i = 0; i < length; i++)
            name.push_back((char16_t)GetLe16(section + offset + 2 + 2 * i));
        return true;
    }

    // The RVA is relative to the image, so subtracting sectionRva turns it into a section offset.
    // Data that starts before the section or runs past its end is refused.
    bool ReadData(uint32_t offset, ResourceItem& item) {
        if (offset > size || size - offset < DATA_ENTRY_SIZE)
            return Fail("a resource data entry lies outside the section");
        uint32_t rva = GetLe32(section + offset);
        uint32_t length = GetLe32(section + offset + 4);
        item.codePage = GetLe32(section + offset + 8);
        if (rva < sectionRva || rva - sectionRva > size || length > size - (rva - sectionRva))
            return Fail("resource data lies outside the section");
        const uint8_t* data = section + (rva - sectionRva);
        item.data.assign(data, data + length);
        // The item is copied, so the caller's item keeps its type and name for the entries that
        // follow it.
        items.push_back(item);
        return true;
    }

    // level 0: types, 1: names, 2: languages.
    bool ReadDirectory(uint32_t offset, int level, ResourceItem& item) {
        if (offset > size || size - offset < DIRECTORY_SIZE)
            return Fail("a resource directory lies outside the section");
        // Entries are charged to the budget before the bounds check, so every directory visited
        // counts, including ones that fail later.
        size_t count = (size_t)GetLe16(section + offset + 12) + GetLe16(section + offset + 14);
        entriesLeft -= (int)count;
        if (entriesLeft < 0)
            return Fail("the resource tree has too many entries");
        // Dividing the bytes left instead of multiplying count keeps the comparison free of
        // overflow.
        if ((size - offset - DIRECTORY_SIZE) / ENTRY_SIZE < count)
            return Fail("a resource directory lies outside the section");
        for (size_t i = 0; i < count; i++) {
            const uint8_t* entry = section + offset + DIRECTORY_SIZE + i * ENTRY_SIZE;
            uint32_t nameField = GetLe32(entry);
            uint32_t target = GetLe32(entry + 4);
            ResourceId id;
            if ((nameField & SUBDIRECTORY_BIT) != 0) {
                id.isName = true;
                // Languages must be numbers. When ReadName fails it has already set problem, so
                // plain false keeps that message.
                if (level == 2 || !ReadName(nameField & ~SUBDIRECTORY_BIT, id.name))
                    return level == 2 ? Fail("a resource language is a name") : false;
            } else if (nameField > 0xFFFF) {
                return Fail("a resource number is out of range");
            } else {
                id.id = (uint16_t)nameField;
            }
            bool isDirectory = (target & SUBDIRECTORY_BIT) != 0;
            // Levels 0 and 1 must point to subdirectories and level 2 to data entries; a type
            // entry that points straight at data is refused.
            if (isDirectory != (level < 2))
                return Fail("the resource tree does not have three levels");
            // The item is reused for siblings, but every deeper field is overwritten before
            // ReadData, so stale values never reach items.
            if (level == 0)
                item.type = id;
            else if (level == 1)
                item.name = id;
            else
                item.language = id.id;
            bool ok = level < 2 ? ReadDirectory(target & ~SUBDIRECTORY_BIT, level + 1, item) : ReadData(target, item);
            if (!ok)
                return false;
        }
        return true;
    }
};

// first and count pick a name's languages out of the sorted items. directory is the offset of its
// language directory, and nameString is the offset of its string, or 0 when the name is a number.
struct NameNode {
    size_t first;  // index of its first item; the items of one name follow each other
    size_t count;
    uint32_t directory = 0;
    uint32_t nameString = 0;
};
struct TypeNode {
    std::vector<NameNode> names;
    uint32_t directory = 0;
    uint32_t nameString = 0;
};

// Only the two counts are written; the other header fields stay zero. ids must already be in
// named-first order, or the counts would not describe the entries.
void WriteDirectoryHeader(std::vector<uint8_t>& out, uint32_t at, const std::vector<ResourceId>& ids) {
    size_t named = 0;
    for (const ResourceId& id : ids)
        named += id.isName ? 1 : 0;
    SetLe16(&out[at + 12], (uint32_t)named);
    SetLe16(&out[at + 14], (uint32_t)(ids.size() - named));
}

void WriteEntry(std::vector<uint8_t>& out, uint32_t at, const ResourceId& id, uint32_t nameString, uint32_t target) {
    // A named entry stores the string's offset with the top bit set, and a numbered one stores the
    // number. The caller sets the target's top bit itself.
    SetLe32(&out[at], id.isName ? (nameString | SUBDIRECTORY_BIT) : id.id);
    SetLe32(&out[at + 4], target);
}

// Reserves 2 + 2 * length bytes and advances at; a name "AB" placed at 96 returns 96 and leaves at
// = 102. Numbers get 0, an offset no string can have because the root sits there.
uint32_t PlaceName(const ResourceId& id, uint32_t& at) {
    if (!id.isName)
        return 0;
    uint32_t placed = at;
    at += (uint32_t)(2 + 2 * id.name.size());
    return placed;
}

void WriteName(std::vector<uint8_t>& out, const ResourceId& id, uint32_t at) {
    if (!id.isName)
        return;
    SetLe16(&out[at], (uint32_t)id.name.size());
    for (size_t i = 0; i < id.name.size(); i++)
        SetLe16(&out[at + 2 + 2 * i], id.name[i]);
}

}  // namespace

bool ResourceIdLess(const ResourceId& a, const ResourceId& b) {
    if (a.isName != b.isName)
        return a.isName;
    return a.isName ? a.name < b.name : a.id < b.id;
}

bool ResourceIdEqual(const ResourceId& a, const ResourceId& b) {
    return a.isName == b.isName && (a.isName ? a.name == b.name : a.id == b.id);
}

bool ReadResources(const uint8_t* section, size_t size, uint32_t sectionRva, std::vector<ResourceItem>& items,
                   std::string& problem) {
    // On failure, items keeps whatever was read before the failing entry.
    items.clear();
    TreeReader reader{section, size, sectionRva, items, problem};
    ResourceItem item;
    return reader.ReadDirectory(0, 0, item);
}

std::vector<uint8_t> BuildResources(std::vector<ResourceItem> items, uint32_t sectionRva) {
    // The stable sort keeps the input order of items with equal type, name and language, and all
    // of them are written.
    std::stable_sort(items.begin(), items.end(), [](const ResourceItem& a, const ResourceItem& b) {
        if (!ResourceIdEqual(a.type, b.type))
            return ResourceIdLess(a.type, b.type);
        if (!ResourceIdEqual(a.name, b.name))
            return ResourceIdLess(a.name, b.name);
        return a.language < b.language;
    });
    std::vector<TypeNode> types;
    for (size_t i = 0; i < items.size(); i++) {
        // After sorting, equal types are adjacent. A new name group starts when the type changes
        // (names is then empty) or when the name differs from that group's first item.
        if (i == 0 || !ResourceIdEqual(items[i].type, items[i - 1].type))
            types.push_back(TypeNode());
        std::vector<NameNode>& names = types.back().names;
        if (names.empty() || !ResourceIdEqual(items[i].name, items[names.back().first].name))
            names.push_back(NameNode{i, 0});
        names.back().count++;
    }

    // Layout: root, type directories, name directories, strings, data entries, data.
    uint32_t at = (uint32_t)(DIRECTORY_SIZE + ENTRY_SIZE * types.size());
    for (TypeNode& type : types) {
        type.directory = at;
        at += (uint32_t)(DIRECTORY_SIZE + ENTRY_SIZE * type.names.size());
    }
    for (TypeNode& type : types)
        for (NameNode& name : type.names) {
            name.directory = at;
            at += (uint32_t)(DIRECTORY_SIZE + ENTRY_SIZE * name.count);
        }
    // Strings follow the directories. Every directory size is a multiple of 8 and every string is
    // a whole number of 16-bit units, so each string starts 2-byte aligned.
    for (TypeNode& type : types) {
        type.nameString = PlaceName(items[type.names[0].first].type, at);
        for (NameNode& name : type.names)
            name.nameString = PlaceName(items[name.first].name, at);
    }
    at = AlignUp(at, 4);
    uint32_t dataEntries = at;
    at += (uint32_t)(DATA_ENTRY_SIZE * items.size());
    std::vector<uint32_t> dataOffsets;
    for (const ResourceItem& item : items) {
        // Each item's data starts on an 8-byte boundary, and the gaps stay zero.
        at = AlignUp(at, 8);
        dataOffsets.push_back(at);
        at += (uint32_t)item.data.size();
    }

    // The buffer starts zeroed, which supplies the padding and every header field that is not
    // written.
    std::vector<uint8_t> out(at, 0);
    std::vector<ResourceId> ids;
    for (const TypeNode& type : types)
        ids.push_back(items[type.names[0].first].type);
    WriteDirectoryHeader(out, 0, ids);
    for (size_t t = 0; t < types.size(); t++) {
        const TypeNode& type = types[t];
        const ResourceId& typeId = items[type.names[0].first].type;
        WriteEntry(out, (uint32_t)(DIRECTORY_SIZE + ENTRY_SIZE * t), typeId, type.nameString,
                   type.directory | SUBDIRECTORY_BIT);
        WriteName(out, typeId, type.nameString);
        ids.clear();
        for (const NameNode& name : type.names)
            ids.push_back(items[name.first].name);
        WriteDirectoryHeader(out, type.directory, ids);
        for (size_t n = 0; n < type.names.size(); n++) {
            const NameNode& name = type.names[n];
            WriteEntry(out, (uint32_t)(type.directory + DIRECTORY_SIZE + ENTRY_SIZE * n), ids[n], name.nameString,
                       name.directory | SUBDIRECTORY_BIT);
            WriteName(out, ids[n], name.nameString);
            // A language directory holds only numbered entries, so only the count at +14 is set.
            SetLe16(&out[name.directory + 14], (uint32_t)name.count);
            for (size_t l = 0; l < name.count; l++) {
                size_t index = name.first + l;
                // Data entries share their order with the sorted items, one per item.
                uint32_t entry = (uint32_t)(dataEntries + DATA_ENTRY_SIZE * index);
                SetLe32(&out[name.directory + DIRECTORY_SIZE + ENTRY_SIZE * l], items[index].language);
                SetLe32(&out[name.directory + DIRECTORY_SIZE + ENTRY_SIZE * l + 4], entry);
                // The stored RVA is sectionRva plus the data's offset, so the result is valid only
                // at that address.
                SetLe32(&out[entry], sectionRva + dataOffsets[index]);
                SetLe32(&out[entry + 4], (uint32_t)items[index].data.size());
                SetLe32(&out[entry + 8], items[index].codePage);
                std::copy(items[index].data.begin(), items[index].data.end(), out.begin() + dataOffsets[index]);
            }
        }
    }
    return out;
}

ResourceItem* FindResourceItem(std::vector<ResourceItem>& items, uint16_t type, const uint16_t* name) {
    for (ResourceItem& item : items)
        if (item.type.Is(type) && (name == nullptr || item.name.Is(*name)))
            return &item;
    return nullptr;
}

size_t RemoveResourceItems(std::vector<ResourceItem>& items, uint16_t type, const uint16_t* name) {
    size_t before = items.size();
    // remove_if keeps the remaining items in their order.
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const ResourceItem& item) {
                                   return item.type.Is(type) && (name == nullptr || item.name.Is(*name));
                               }),
                items.end());
    return before - items.size();
}
