// The identity zep create gives a Windows installer: the resource section of a small program
// (32- and 64-bit) rewritten with a new icon, picture, version information and manifest level
// and read back, the relocation table moved behind it, and the inputs and programs refused.
#include <stdint.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pack/image_files.h"
#include "pack/le_bytes.h"
#include "pack/manifest_level.h"
#include "pack/module_identity.h"
#include "pack/pe_image.h"
#include "pack/pe_resources.h"
#include "pack/version_info.h"

namespace {

// Whole files, fixtures and built programs are held as plain byte vectors.
typedef std::vector<uint8_t> Bytes;

// Fixed virtual addresses of the code and resource sections in the programs MakeProgram builds.
const uint32_t TEXT_RVA = 0x1000;
const uint32_t RESOURCE_RVA = 0x2000;
// Starts at asInvoker, so a read-back level of requireAdministrator shows the rewrite changed it.
const char MANIFEST[] =
    "<assembly><trustInfo><security><requestedPrivileges>\n"
    "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>\n"
    "</requestedPrivileges></security></trustInfo></assembly>";

// Reads a fixture from the test data's identity folder; a missing file gives an empty vector,
// which later checks catch.
Bytes ReadFixture(const char* name) {
    std::ifstream in(std::string(ZEP_TEST_DATA) + "/identity/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every test item has a numbered type and name and language 0x0409; named items are set by the
// caller afterwards.
ResourceItem Item(uint16_t type, uint16_t name, Bytes data) {
    ResourceItem item;
    item.type = ResourceId::Number(type);
    item.name = ResourceId::Number(name);
    item.language = 0x0409;
    item.data = std::move(data);
    return item;
}

// The module's resources in miniature: icon group 100 with one image, bitmap 101, the
// manifest, and a named dialog that must come through untouched.
std::vector<ResourceItem> ModuleResources() {
    std::vector<ResourceItem> items;
    IconImage old;
    old.width = old.height = 1;
    old.planes = 1;
    old.bitCount = 32;
    old.data = Bytes(48, 0x11);
    // The single icon image is stored both as an icon resource and inside group 100, so the
    // rewrite must replace both.
    items.push_back(Item(RESOURCE_ICON, 1, old.data));
    items.push_back(Item(RESOURCE_GROUP_ICON, 100, BuildIconGroup({old}, 1)));
    items.push_back(Item(RESOURCE_BITMAP, 101, Bytes(60, 0x22)));
    items.push_back(Item(RESOURCE_MANIFEST, 1, Bytes(MANIFEST, MANIFEST + sizeof MANIFEST - 1)));
    // Type 5 under a string name, which no identity part touches; the rewrite test expects it to
    // come through unchanged.
    ResourceItem dialog = Item(5, 0, Bytes(30, 0x33));
    dialog.name.isName = true;
    dialog.name.name = u"STARTDLG";
    items.push_back(dialog);
    return items;
}

// Fills one 40-byte section header: name at 0, virtual size at 8, address at 12, raw size at 16,
// raw offset at 20 and flags at 36.
void PutSection(Bytes& file, size_t at, const char* name, uint32_t virtualSize, uint32_t rva, uint32_t rawSize,
                uint32_t rawOffset, uint32_t flags) {
    memcpy(&file[at], name, strlen(name));
    SetLe32(&file[at + 8], virtualSize);
    SetLe32(&file[at + 12], rva);
    SetLe32(&file[at + 16], rawSize);
    SetLe32(&file[at + 20], rawOffset);
    SetLe32(&file[at + 36], flags);
}

// A program laid out as our linker lays out the module: code, resources, then relocations.
Bytes MakeProgram(bool is64, const Bytes& relocations) {
    // Example: a tree of 0x2A0 bytes gives 0x400 raw bytes, relocations at address 0x3000 and file
    // offset 0x800, and a file 0xA00 long.
    Bytes resources = BuildResources(ModuleResources(), RESOURCE_RVA);
    uint32_t resourceRaw = AlignUp((uint32_t)resources.size(), 0x200);
    uint32_t relocationRva = RESOURCE_RVA + AlignUp((uint32_t)resources.size(), 0x1000);
    uint32_t relocationOffset = 0x400 + resourceRaw;
    Bytes file(relocationOffset + 0x200, 0);
    file[0] = 'M';
    file[1] = 'Z';
    // The header offset at 0x3C points at the "PE\0\0" signature at 0x40; the file header follows
    // at 0x44 with machine, a section count of 3 and the optional header size.
    SetLe32(&file[0x3C], 0x40);
    SetLe32(&file[0x40], 0x00004550);
    size_t optionalSize = is64 ? 240 : 224;
    SetLe16(&file[0x44], is64 ? 0x8664 : 0x14C);
    SetLe16(&file[0x46], 3);
    SetLe16(&file[0x54], (uint32_t)optionalSize);
    uint8_t* opt = &file[0x58];
    // The magic 0x20B marks PE32+ and 0x10B PE32; then come initialized data size, section
    // alignment 0x1000, file alignment 0x200, image size and header size.
    SetLe16(opt, is64 ? 0x20B : 0x10B);
    SetLe32(opt + 8, resourceRaw + 0x200);
    SetLe32(opt + 32, 0x1000);
    SetLe32(opt + 36, 0x200);
    SetLe32(opt + 56, relocationRva + 0x1000);
    SetLe32(opt + 60, 0x200);
    // The data directories begin at 96 in PE32 and at 112 in PE32+, with their count of 16 in the
    // four bytes just before.
    uint8_t* directories = opt + (is64 ? 112 : 96);
    SetLe32(directories - 4, 16);
    SetLe32(directories + 8 * PE_DIRECTORY_RESOURCE, RESOURCE_RVA);
    SetLe32(directories + 8 * PE_DIRECTORY_RESOURCE + 4, (uint32_t)resources.size());
    SetLe32(directories + 8 * PE_DIRECTORY_RELOCATION, relocationRva);
    SetLe32(directories + 8 * PE_DIRECTORY_RELOCATION + 4, (uint32_t)relocations.size());
    // The section table follows the optional header directly, one 40-byte header per section.
    size_t table = 0x58 + optionalSize;
    PutSection(file, table, ".text", 0x10, TEXT_RVA, 0x200, 0x200, 0x60000020);
    PutSection(file, table + 40, ".rsrc", (uint32_t)resources.size(), RESOURCE_RVA, resourceRaw, 0x400, 0xC0000040);
    PutSection(file, table + 80, ".reloc", (uint32_t)relocations.size(), relocationRva, 0x200, relocationOffset,
               0x42000040);
    // The code section is 0x10 bytes of 0xC3 at file offset 0x200.
    memset(&file[0x200], 0xC3, 0x10);
    std::copy(resources.begin(), resources.end(), file.begin() + 0x400);
    std::copy(relocations.begin(), relocations.end(), file.begin() + relocationOffset);
    // Written last, once every other byte is in place; the checksum field's own offset is passed
    // to PeChecksum.
    SetLe32(opt + 64, PeChecksum(file, 0x58 + 64));
    return file;
}

// The resources of a program, read back through its headers.
std::vector<ResourceItem> ResourcesOf(const Bytes& program, PeImage& image) {
    // Parse and read failures count as test failures; the caller then gets an empty or partial
    // list.
    std::string problem;
    EXPECT_TRUE(ParsePeImage(program, image, problem)) << problem;
    const PeDirectory& directory = image.directories[PE_DIRECTORY_RESOURCE];
    // The section holding the resource directory's address is the one whose raw bytes hold the
    // tree.
    int index = FindPeSection(image, directory.virtualAddress);
    EXPECT_GE(index, 0);
    std::vector<ResourceItem> items;
    if (index >= 0) {
        EXPECT_TRUE(ReadResources(&program[image.sections[index].rawOffset], directory.size,
                                  image.sections[index].virtualAddress, items, problem))
            << problem;
    }
    return items;
}

IdentityResources FullIdentity() {
    IdentityResources identity;
    std::string problem;
    EXPECT_TRUE(ParseIconFile(ReadFixture("two-images.ico"), identity.icons, problem)) << problem;
    EXPECT_TRUE(ParseBitmapFile(ReadFixture("side-20x30.bmp"), identity.picture, problem)) << problem;
    // ProductName is given twice; the rewrite test expects the later value to win.
    identity.versionInfo = {{"ProductName", "Demo \xC3\xA9t\xC3\xA9"}, {"FileVersion", "1.2.3.4"},
                            {"ProductName", "Demo"}, {"CompanyName", "Example Works"}};
    identity.elevation = "requireAdministrator";
    return identity;
}

// The parameter is whether the program is PE32+ (true) or PE32 (false).
class Rewrite : public ::testing::TestWithParam<bool> {};

TEST_P(Rewrite, RoundTripsEveryPartAndKeepsTheRestOfTheProgram) {
    // One base-relocation block: page 0x1000, block size 12 and two 16-bit entries.
    Bytes relocations = {0x00, 0x10, 0, 0, 0x0C, 0, 0, 0, 0x08, 0x30, 0, 0};
    Bytes program = MakeProgram(GetParam(), relocations);
    // Copy kept to show that the code bytes come through the rewrite unchanged.
    Bytes original = program;
    IdentityResources identity = FullIdentity();
    std::string problem;
    ASSERT_TRUE(RewriteModuleResources(program, identity, problem)) << problem;

    PeImage image;
    std::vector<ResourceItem> items = ResourcesOf(program, image);
    EXPECT_EQ(image.is64, GetParam());
    // The stored checksum must match one computed again over the rewritten file.
    EXPECT_EQ(GetLe32(&program[image.checksumOffset]), PeChecksum(program, image.checksumOffset));
    // Code untouched; resources grown in place; relocations moved behind them, unchanged.
    ASSERT_EQ(image.sections.size(), 3u);
    // File bytes 0x200 to 0x400 are the code section's raw data.
    EXPECT_TRUE(std::equal(original.begin() + 0x200, original.begin() + 0x400, program.begin() + 0x200));
    const PeSection& resources = image.sections[1];
    const PeSection& moved = image.sections[2];
    EXPECT_EQ(resources.virtualAddress, RESOURCE_RVA);
    EXPECT_EQ(resources.virtualSize, image.directories[PE_DIRECTORY_RESOURCE].size);
    EXPECT_EQ(resources.rawSize % 0x200, 0u);
    // Relocations sit right after the grown resources in the file and at the next 0x1000 boundary
    // in memory; the directory, image size and file length must all follow them.
    EXPECT_EQ(moved.rawOffset, resources.rawOffset + resources.rawSize);
    EXPECT_EQ(moved.virtualAddress, AlignUp(resources.virtualAddress + resources.virtualSize, 0x1000));
    EXPECT_EQ(image.directories[PE_DIRECTORY_RELOCATION].virtualAddress, moved.virtualAddress);
    EXPECT_TRUE(std::equal(relocations.begin(), relocations.end(), program.begin() + moved.rawOffset));
    EXPECT_EQ(image.sizeOfImage, moved.virtualAddress + 0x1000);
    EXPECT_EQ(program.size(), (size_t)moved.rawOffset + moved.rawSize);

    // The icon group lists both images under numbers that hold them, the old image is gone.
    ResourceItem* group = FindResourceItem(items, RESOURCE_GROUP_ICON, &MODULE_ICON_ID);
    ASSERT_NE(group, nullptr);
    std::vector<uint16_t> ids;
    ASSERT_TRUE(IconGroupIds(group->data, ids));
    ASSERT_EQ(ids.size(), 2u);
    size_t iconCount = 0;
    for (const ResourceItem& item : items)
        iconCount += item.type.Is(RESOURCE_ICON) ? 1 : 0;
    EXPECT_EQ(iconCount, 2u);
    // Group entries are 14 bytes after a 6-byte header; bytes 8 to 11 of an entry hold its image's
    // size, which must match the stored icon.
    for (size_t i = 0; i < ids.size(); i++) {
        ResourceItem* icon = FindResourceItem(items, RESOURCE_ICON, &ids[i]);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->data, identity.icons[i].data);
        EXPECT_EQ(GetLe32(&group->data[6 + 14 * i + 8]), icon->data.size());
    }
    // The first fixture image is PNG-coded; the second entry's bit count, at entry offset 6, shows
    // the bitmap image.
    EXPECT_EQ(memcmp(identity.icons[0].data.data(), "\x89PNG", 4), 0);
    EXPECT_EQ(GetLe16(&group->data[6 + 14 + 6]), 24u);  // bit count of the bitmap image

    ResourceItem* picture = FindResourceItem(items, RESOURCE_BITMAP, &MODULE_PICTURE_ID);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->data, identity.picture);

    std::vector<VersionField> strings;
    uint16_t fileVersion[4];
    uint16_t one = 1;
    // The version resource is looked up under number 1.
    ResourceItem* version = FindResourceItem(items, RESOURCE_VERSION, &one);
    ASSERT_NE(version, nullptr);
    ASSERT_TRUE(ReadVersionResource(version->data, strings, fileVersion));
    // The duplicate ProductName folds into one string, so four inputs give three; the order below
    // is the one the rewrite writes.
    ASSERT_EQ(strings.size(), 3u);
    EXPECT_EQ(strings[0].key + "=" + strings[0].value, "ProductName=Demo");  // the later one wins
    EXPECT_EQ(strings[1].key + "=" + strings[1].value, "CompanyName=Example Works");
    EXPECT_EQ(strings[2].key + "=" + strings[2].value, "FileVersion=1.2.3.4");
    // The binary file version is taken from the FileVersion string.
    EXPECT_EQ(std::vector<uint16_t>(fileVersion, fileVersion + 4), (std::vector<uint16_t>{1, 2, 3, 4}));

    ResourceItem* manifest = FindResourceItem(items, RESOURCE_MANIFEST, &MODULE_MANIFEST_ID);
    ASSERT_NE(manifest, nullptr);
    std::string level;
    ASSERT_TRUE(RequestedLevel(std::string(manifest->data.begin(), manifest->data.end()), level));
    EXPECT_EQ(level, "requireAdministrator");

    // The named dialog must survive with its name and all 30 bytes intact.
    bool dialogKept = false;
    for (const ResourceItem& item : items)
        dialogKept = dialogKept || (item.name.isName && item.name.name == u"STARTDLG" && item.data == Bytes(30, 0x33));
    EXPECT_TRUE(dialogKept);

    // Rewriting the result again works the same (the relocations move once more).
    ASSERT_TRUE(RewriteModuleResources(program, identity, problem)) << problem;
    EXPECT_EQ(ResourcesOf(program, image).size(), items.size());
}

// Runs the rewrite test once for PE32 (false) and once for PE32+ (true).
INSTANTIATE_TEST_SUITE_P(Pe32AndPe32Plus, Rewrite, ::testing::Values(false, true));

TEST(Rewrite, RefusesProgramsItCannotRewriteSafely) {
    IdentityResources identity = FullIdentity();
    std::string problem;
    Bytes signedProgram = MakeProgram(true, Bytes(12, 0));
    // A nonzero security directory in the PE32+ layout (directories at 0x58 + 112) marks the
    // program as signed.
    SetLe32(&signedProgram[0x58 + 112 + 8 * PE_DIRECTORY_SECURITY], 0x5000);
    SetLe32(&signedProgram[0x58 + 112 + 8 * PE_DIRECTORY_SECURITY + 4], 0x100);
    EXPECT_FALSE(RewriteModuleResources(signedProgram, identity, problem));
    EXPECT_NE(problem.find("signed"), std::string::npos) << problem;

    // Data after the resources that something else points at cannot move.
    Bytes moved = MakeProgram(false, Bytes(12, 0));
    // The relocation data is relabelled as directory 1, so the data after the resources is
    // something the rewrite may not move.
    uint32_t relocationRva = GetLe32(&moved[0x58 + 96 + 8 * PE_DIRECTORY_RELOCATION]);
    SetLe32(&moved[0x58 + 96 + 8 * PE_DIRECTORY_RELOCATION], 0);
    SetLe32(&moved[0x58 + 96 + 8 * PE_DIRECTORY_RELOCATION + 4], 0);
    SetLe32(&moved[0x58 + 96 + 8 * 1], relocationRva);  // the import table now
    SetLe32(&moved[0x58 + 96 + 8 * 1 + 4], 12);
    EXPECT_FALSE(RewriteModuleResources(moved, identity, problem));
    EXPECT_NE(problem.find("after its resource section"), std::string::npos) << problem;

    // Cut at 0x500, the file ends inside the resource section; notAProgram has no "MZ" header at
    // all.
    Bytes truncated = MakeProgram(false, Bytes(12, 0));
    truncated.resize(0x500);
    EXPECT_FALSE(RewriteModuleResources(truncated, identity, problem));
    Bytes notAProgram(4096, 'M');
    EXPECT_FALSE(RewriteModuleResources(notAProgram, identity, problem));
}

// Damaged trees are refused without reading outside the section.
TEST(ReadResources, RefusesDamagedTrees) {
    Bytes good = BuildResources(ModuleResources(), RESOURCE_RVA);
    std::vector<ResourceItem> items;
    std::string problem;
    ASSERT_TRUE(ReadResources(good.data(), good.size(), RESOURCE_RVA, items, problem));
    // The five items ModuleResources builds come back from an undamaged tree.
    EXPECT_EQ(items.size(), 5u);
    // A tree cut short at any of these lengths is refused, including one byte short.
    for (size_t cut : {(size_t)0, (size_t)15, (size_t)40, good.size() - 1})
        EXPECT_FALSE(ReadResources(good.data(), cut, RESOURCE_RVA, items, problem)) << cut;

    Bytes loop = good;  // the first type entry points back at the root
    // Offset 16 is the first entry after the 16-byte root header; the high bit marks a
    // subdirectory, and offset 0 is the root itself.
    SetLe32(&loop[16 + 4], 0x80000000u);
    EXPECT_FALSE(ReadResources(loop.data(), loop.size(), RESOURCE_RVA, items, problem));
    // Read under a base 0x1000 higher, the data entries' addresses fall before the section.
    EXPECT_FALSE(ReadResources(good.data(), good.size(), RESOURCE_RVA + 0x1000, items, problem));
    Bytes huge = good;  // an entry count far beyond the section
    // Offset 14 in the root header is the count of numbered entries.
    SetLe16(&huge[14], 0xFFFF);
    EXPECT_FALSE(ReadResources(huge.data(), huge.size(), RESOURCE_RVA, items, problem));
}

// Every reader takes hostile bytes: changed bytes may be refused or taken, never read outside
// (the sanitizer build watches).
TEST(ReadResources, MutatedInputsStayInBounds) {
    Bytes program = MakeProgram(true, Bytes(12, 0));
    std::vector<Bytes> inputs = {program, ReadFixture("two-images.ico"), ReadFixture("side-20x30.bmp"),
                                 BuildVersionResource({{"ProductName", "Demo"}, {"FileVersion", "1.2"}})};
    IdentityResources identity = FullIdentity();
    uint32_t seed = 12345;
    // A linear congruential generator; the comma expression updates seed and returns its upper 24
    // bits.
    auto next = [&]() { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int round = 0; round < 4000; round++) {
        // Rounds go through the four inputs in turn, 1000 rounds each.
        size_t which = (size_t)round % inputs.size();
        Bytes b = inputs[which];
        // One to four random bytes are overwritten, and one input in four is also cut to a random
        // shorter length, possibly zero.
        for (int n = 1 + next() % 4; n > 0; n--)
            b[next() % b.size()] = (uint8_t)next();
        if (next() % 4 == 0)
            b.resize(next() % b.size());
        std::string problem;
        std::vector<IconImage> images;
        std::vector<VersionField> strings;
        std::vector<ResourceItem> items;
        uint16_t version[4];
        Bytes out;
        // Results are ignored: any answer passes, as long as no read leaves the buffer.
        switch (which) {
        case 0:
            RewriteModuleResources(b, identity, problem);
            if (b.size() > 0x400)
                ReadResources(&b[0x400], b.size() - 0x400, RESOURCE_RVA, items, problem);
            break;
        case 1: ParseIconFile(b, images, problem); break;
        case 2: ParseBitmapFile(b, out, problem); break;
        default: ReadVersionResource(b, strings, version); break;
        }
    }
}

TEST(IdentityInputs, RefusesBadIconsAndBitmaps) {
    Bytes icon = ReadFixture("two-images.ico");
    Bytes bitmap = ReadFixture("side-20x30.bmp");
    ASSERT_FALSE(icon.empty());
    ASSERT_FALSE(bitmap.empty());
    // Copy of the icon fixture with one 16- or 32-bit field replaced.
    auto iconWith = [&](size_t at, uint32_t value, int width) {
        Bytes b = icon;
        width == 2 ? SetLe16(&b[at], value) : SetLe32(&b[at], value);
        return b;
    };
    struct Case {
        const char* what;
        Bytes file;
        const char* problem;
    };
    Bytes bitmapImage = icon;  // the 16x16 bitmap image's header claims 32 pixels a side
    // 6 + 16 + 12 reads the second directory entry's image offset; 4 bytes past that offset is the
    // width in the image's own header.
    SetLe32(&bitmapImage[GetLe32(&icon[6 + 16 + 12]) + 4], 32);
    std::vector<Case> icons = {
        {"empty", Bytes(), "not an .ico"},
        {"a bitmap", bitmap, "not an .ico"},
        {"a cursor", iconWith(2, 2, 2), "cursor"},
        {"no images", iconWith(4, 0, 2), "images"},
        {"image outside", iconWith(6 + 12, 0xFFFFFF00u, 4), "outside"},
        {"truncated list", Bytes(icon.begin(), icon.begin() + 20), "truncated"},
        {"truncated image", bitmapImage, "truncated"},
    };
    std::vector<IconImage> images;
    std::string problem;
    for (const Case& c : icons) {
        EXPECT_FALSE(ParseIconFile(c.file, images, problem)) << c.what;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
    }

    // Copy of the bitmap fixture with one 32-bit field replaced.
    auto bitmapWith = [&](size_t at, uint32_t value) {
        Bytes b = bitmap;
        SetLe32(&b[at], value);
        return b;
    };
    std::vector<Case> bitmaps = {
        {"an icon", icon, "not a .bmp"},
        {"headers cut", Bytes(bitmap.begin(), bitmap.begin() + 30), "truncated"},
        {"pixels cut", Bytes(bitmap.begin(), bitmap.end() - 1), "truncated"},
        {"run-length at 24 bits", bitmapWith(14 + 16, 1), "compressed"},
        {"old header", bitmapWith(14, 12), "old or unknown"},
        {"too wide", bitmapWith(14 + 4, 100000), "out of range"},
        {"pixels before table", bitmapWith(10, 20), "truncated"},
    };
    Bytes resource;
    for (const Case& c : bitmaps) {
        EXPECT_FALSE(ParseBitmapFile(c.file, resource, problem)) << c.what;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
    }
    // Run-length packed pictures (as our module's own) carry their packed size.
    Bytes packed = ReadFixture("side-rle8.bmp");
    ASSERT_TRUE(ParseBitmapFile(packed, resource, problem)) << problem;
    // The stored resource is the file without its 14-byte file header.
    EXPECT_EQ(resource, Bytes(packed.begin() + 14, packed.end()));
    packed.pop_back();
    EXPECT_FALSE(ParseBitmapFile(packed, resource, problem));
    // A gap between header and pixels is closed: the loader expects the pixels right after.
    Bytes gap(bitmap.begin(), bitmap.begin() + 54);
    gap.insert(gap.end(), 10, 0xEE);
    gap.insert(gap.end(), bitmap.begin() + 54, bitmap.end());
    SetLe32(&gap[10], 64);
    ASSERT_TRUE(ParseBitmapFile(gap, resource, problem)) << problem;
    EXPECT_EQ(resource, Bytes(bitmap.begin() + 14, bitmap.end()));
}

TEST(IdentityInputs, VersionFieldsAndLevels) {
    struct Case {
        const char* text;
        bool ok;
    };
    // Keys are matched with case and from a fixed set, values may not be empty, and version
    // numbers need numeric parts that fit 16 bits, so 70000 and a trailing dot fail.
    for (const Case& c : std::vector<Case>{{"ProductName=Demo", true},
                                           {"FileVersion=1.2.3.4", true},
                                           {"ProductVersion=2.0 beta", true},
                                           {"OriginalFilename=setup.exe", true},
                                           {"Productname=Demo", false},
                                           {"Comments=x", false},
                                           {"ProductName", false},
                                           {"ProductName=", false},
                                           {"FileVersion=one", false},
                                           {"FileVersion=1.70000", false},
                                           {"FileVersion=1.", false}}) {
        VersionField field;
        std::string problem;
        EXPECT_EQ(ParseVersionField(c.text, field, problem), c.ok) << c.text << ": " << problem;
    }
    uint16_t parts[4];
    // Parts not given are filled with zeros.
    ASSERT_TRUE(ParseVersionNumber("7.8", parts));
    EXPECT_EQ(std::vector<uint16_t>(parts, parts + 4), (std::vector<uint16_t>{7, 8, 0, 0}));
    // Only ProductVersion given: the file's numbers follow it.
    uint16_t fileVersion[4];
    std::vector<VersionField> strings;
    // Only the numeric start of "3.1.4 beta" feeds the binary file version.
    ASSERT_TRUE(ReadVersionResource(BuildVersionResource({{"ProductVersion", "3.1.4 beta"}}), strings, fileVersion));
    EXPECT_EQ(std::vector<uint16_t>(fileVersion, fileVersion + 4), (std::vector<uint16_t>{3, 1, 4, 0}));
    Bytes damaged = BuildVersionResource({{"ProductName", "Demo"}});
    // Dropping the last 6 bytes must make the resource unreadable.
    damaged.resize(damaged.size() - 6);
    EXPECT_FALSE(ReadVersionResource(damaged, strings, fileVersion));

    EXPECT_TRUE(IsElevationLevel("highestAvailable"));
    EXPECT_FALSE(IsElevationLevel("administrator"));
    std::string noLevel = "<assembly><requestedExecutionLevel uiAccess=\"false\"/></assembly>";
    // A manifest without a level attribute is refused rather than given one.
    EXPECT_FALSE(SetRequestedLevel(noLevel, "asInvoker"));
}

}  // namespace
