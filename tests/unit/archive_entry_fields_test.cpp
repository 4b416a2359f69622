// Decoding entry headers: the narrow, UTF-8 and compact Unicode name forms, long name
// fields, extended times and the normalisation every file header gets.
#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_reader.h"
#include "archive_test_blocks.h"

using namespace archive_test;

namespace {

// Builds small archives from a marker, a default main block and one entry, opens each with
// ArchiveReader and checks what ReadBlockHeader leaves in reader.file. The checked fields are the
// narrow and wide names, the Unicode flag, the salt, the four timestamps, the attributes and the
// directory state. Every test makes a fresh archive and reader, so nothing read from one header
// can leak into the next. EntryNameTest runs one name decoding per NameCase. The plain tests cover
// cut name fields, extended times and the attribute rules that depend on the host.
class EntryFieldsTest : public ArchiveTest {};

// Copies wideName up to its first zero unit, so an entry with no Unicode form compares equal to
// u"".
std::u16string Wide(const EntryHeader& e) {
    return std::u16string(e.wideName);
}

}  // namespace

// One name-field case. The raw field bytes and the entry flags go in. narrow is the expected name
// buffer (the stored OEM bytes with '/' turned into '\\') and wide is the expected Unicode form.
// unicodeFlagKept says whether ENTRY_UNICODE_NAME is still set after reading.
struct NameCase {
    const char* label;
    Bytes field;
    uint16_t flags;
    std::string narrow;     // as stored (OEM)
    std::u16string wide;
    bool unicodeFlagKept;
};

class EntryNameTest : public ArchiveTest, public testing::WithParamInterface<NameCase> {};

// A case that drops the Unicode flag or the wide name is still a valid header, so brokenHeader
// must stay false for every case.
TEST_P(EntryNameTest, DecodesTheNameField) {
    const NameCase& c = GetParam();
    Entry e;
    e.flags = c.flags;
    e.name = c.field;
    Bytes archive = Marker();
    Append(archive, MainBlock());
    Append(archive, e.All());
    TempArchive file(archive);
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_EQ(std::string(reader.file.name), c.narrow);
    EXPECT_EQ(Wide(reader.file), c.wide);
    EXPECT_EQ(reader.file.HasFlag(ENTRY_UNICODE_NAME), c.unicodeFlagKept);
    EXPECT_FALSE(reader.brokenHeader);
}

// With ENTRY_UNICODE_NAME, the bytes before the first zero are the narrow name and the bytes after
// it are the encoded form. A flagged field with no zero is read as UTF-8: Utf8 turns 0xC3 0xA9
// into é in the wide name and 0x82 in the narrow one, while InvalidUtf8 leaves both names empty.
// The label becomes the name suffix of each test.
INSTANTIATE_TEST_SUITE_P(
    Fields, EntryNameTest,
    testing::Values(
        NameCase{"Oem", Bytes{'G', 'r', 0x81, 0xE1, 'e'}, 0, "Gr\x81\xE1" "e", u"", false},
        NameCase{"HighByteRun", Bytes{0x61, 0x62, 0x00, 0x04, 0x40, 0x30, 0x31}, ENTRY_UNICODE_NAME, "ab",
                 u"\u0430\u0031", true},
        NameCase{"CopyRun", Bytes{0x61, 0x62, 0x63, 0x00, 0x00, 0xC0, 0x01}, ENTRY_UNICODE_NAME, "abc", u"abc",
                 true},
        NameCase{"CorrectedRun", Bytes{'a', 'b', 0x00, 0x04, 0xC0, 0x80, 0x01}, ENTRY_UNICODE_NAME, "ab",
                 u"\u0462\u0463", true},
        NameCase{"TwoByteUnit", Bytes{'x', 0x00, 0x00, 0x80, 0x34, 0x12}, ENTRY_UNICODE_NAME, "x", u"\u1234",
                 true},
        NameCase{"Utf8", Bytes{'d', 0xC3, 0xA9, '/', 'f'}, ENTRY_UNICODE_NAME, "d\x82\\f", u"d\u00e9\\f", true},
        NameCase{"EmptyEncodingClearsFlag", Bytes{'a', 'b', 0x00}, ENTRY_UNICODE_NAME, "ab", u"", false},
        NameCase{"InvalidUtf8ClearsFlag", Bytes{0xFF, 'a'}, ENTRY_UNICODE_NAME, "", u"", false},
        NameCase{"SlashesBecomeBackslashes", Bytes{'a', '/', 'b', '/', 'c'}, 0, "a\\b\\c", u"", false}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

// Copy runs may point past the field and past the narrow name's zero; the result stays
// within the 1024-unit name and is terminated.
TEST_F(EntryFieldsTest, CompactNameRunsStayWithinTheName) {
    // After 'a', its zero and one more byte come 40 flag bytes, each followed by four 0x7F counts.
    // At 129 units a run, that asks for 40 × 4 × 129 = 20640 units, far beyond the name, so every
    // run has to be clamped.
    Bytes field = {'a', 0x00, 0x00};
    for (int i = 0; i < 40; i++) {
        field.push_back(0xFF);  // four copy runs per flag byte
        for (int k = 0; k < 4; k++)
            field.push_back(0x7F);  // 129 units each
    }
    Entry e;
    e.flags = ENTRY_UNICODE_NAME;
    e.name = field;
    Bytes archive = Marker();
    Append(archive, MainBlock());
    Append(archive, e.All());
    TempArchive file(archive);
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_EQ(Wide(reader.file).size(), 1u);  // 'a', then the field's zero ends the string
    // The last slot of wideName is zero, so the decoded name stays terminated however many units
    // the runs asked for.
    EXPECT_EQ(reader.file.wideName[NAME_CAPACITY - 1], 0);
}

// The name is 5000 bytes and is followed by a salt. The reader keeps NAME_CAPACITY - 1 name bytes
// and parses the salt from where it cut, so salt[0] comes from the leftover 'n' bytes rather than
// from the real 0x11 salt.
TEST_F(EntryFieldsTest, LongNameFieldIsCutAndFollowingFieldsParsedFromThere) {
    Entry e;
    e.name = Bytes(5000, 'n');
    e.flags = ENTRY_HAS_SALT;
    e.salt = Bytes(8, 0x11);
    Bytes header = e.Header();
    // The salt the reader sees starts after the first 4095 name bytes.
    Bytes archive = Marker();
    Append(archive, MainBlock());
    Append(archive, header);
    TempArchive file(archive);
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_EQ(strlen(reader.file.name), NAME_CAPACITY - 1);
    EXPECT_EQ(reader.file.salt[0], 'n');
}

TEST_F(EntryFieldsTest, ExtendedTimes) {
    FileDateTime base;
    // base is the time that each entry's DOS time is expected to decode to; the extended times are
    // compared against it field by field.
    FromDosTime(base, 0x5A8C6A31);
    {
        Entry e;
        e.flags = ENTRY_EXT_TIME;
        e.extTime = {0x00, 0xD0, 0x12};  // mode 0xD000: modified +1 s, one sub-second byte
        Bytes archive = Marker();
        Append(archive, MainBlock());
        Append(archive, e.All());
        TempArchive file(archive);
        ArchiveReader reader;
        ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
        ASSERT_GT(reader.ReadBlockHeader(), 0);
        EXPECT_FALSE(reader.brokenHeader);
        EXPECT_EQ(reader.file.modified.second, base.second + 1);
        EXPECT_EQ(reader.file.modified.minute, base.minute);
        // A single stored sub-second byte lands in the top byte of the 24-bit value: 0x12 becomes
        // 0x12 × 65536 = 0x120000.
        EXPECT_EQ(reader.file.modified.subSecond, 0x12 * 65536);
        EXPECT_EQ(reader.file.created.year, 0);
        EXPECT_EQ(reader.file.accessed.year, 0);
        EXPECT_EQ(reader.file.archived.year, 0);
    }
    {
        // Modification not announced (keeps dosTime), creation with 3 bytes, access with 2,
        // archiving with none.
        Entry e;
        e.flags = ENTRY_EXT_TIME;
        Bytes ext;
        Put16(ext, 0x0BA8);
        Put32(ext, 0x4A210000);  // creation: 2017-01-01 00:00:00
        ext.insert(ext.end(), {0x01, 0x02, 0x03});
        Put32(ext, 0x4A420000);  // access: 2017-02-02
        ext.insert(ext.end(), {0x04, 0x05});
        Put32(ext, 0x4A630000);  // archiving: 2017-03-03
        e.extTime = ext;
        Bytes archive = Marker();
        Append(archive, MainBlock());
        Append(archive, e.All());
        TempArchive file(archive);
        ArchiveReader reader;
        ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
        ASSERT_GT(reader.ReadBlockHeader(), 0);
        EXPECT_FALSE(reader.brokenHeader);
        EXPECT_EQ(reader.file.modified.second, base.second);
        EXPECT_EQ(reader.file.modified.subSecond, 0);
        EXPECT_EQ(reader.file.created.year, 2017);
        EXPECT_EQ(reader.file.created.subSecond, 0x030201);  // the first byte stored is the lowest
        EXPECT_EQ(reader.file.accessed.month, 2);
        // The two stored bytes 0x04 0x05 fill the upper two bytes and leave the lowest one zero,
        // giving 0x050400.
        EXPECT_EQ(reader.file.accessed.subSecond, 0x050400);
        EXPECT_EQ(reader.file.archived.day, 3);
        EXPECT_EQ(reader.file.archived.subSecond, 0);
    }
}

TEST_F(EntryFieldsTest, FileHeaderNormalisation) {
    struct Case {
        uint8_t version;
        uint8_t host;
        uint16_t flags;
        uint32_t attributes;
        bool directory;
        uint32_t expectedAttributes;
    } cases[] = {
        {15, HOST_MSDOS, 0, 0x11, true, 0x11},          // old entries: the attribute makes a folder
        {29, HOST_WIN32, 0, 0x10, false, 0x10},         // newer ones need the flags
        {29, 6, ENTRY_DIRECTORY, 0x41ED, true, 0x10},   // foreign hosts get plain attributes
        {29, 7, 0, 0x81A4, false, 0x20},
        {29, HOST_UNIX, 0, 0x81A4, false, 0x81A4},      // kept here; replaced only on extraction
    };
    // Each case builds its own archive and reader. The host and attributes printed on failure are
    // the only label that tells the cases apart.
    for (const Case& c : cases) {
        Entry e;
        e.unpackVersion = c.version;
        e.hostSystem = c.host;
        e.flags = c.flags;
        e.attributes = c.attributes;
        Bytes archive = Marker();
        Append(archive, MainBlock());
        Append(archive, e.All());
        TempArchive file(archive);
        ArchiveReader reader;
        ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
        ASSERT_GT(reader.ReadBlockHeader(), 0);
        EXPECT_EQ(reader.IsDirectory(), c.directory) << (int)c.host << " " << c.attributes;
        EXPECT_EQ(reader.file.attributes, c.expectedAttributes) << (int)c.host;
    }
}
