// Building and reading the version information resource: a tree of nodes, each a length, a
// value length, a type, a UTF-16 key and a value, with children at four-byte boundaries.
#include "pack/version_info.h"

#include <algorithm>

#include "pack/le_bytes.h"
#include "platform/charset.h"

// The only keys ParseVersionField accepts, and the order in which BuildVersionResource writes its
// string nodes, whatever order the fields came in.
const char* const VERSION_KEYS[7] = {"ProductName",    "ProductVersion", "CompanyName",     "FileDescription",
                                     "FileVersion",    "LegalCopyright", "OriginalFilename"};

namespace {

// ReadVersionResource refuses a resource whose fixed value does not start with this signature.
const uint32_t FIXED_INFO_SIGNATURE = 0xFEEF04BD;
const uint32_t FIXED_INFO_VERSION = 0x00010000;
const uint32_t FILE_FLAGS_MASK = 0x3F;
const uint32_t OS_NT_WINDOWS32 = 0x00040004;
const uint32_t FILE_TYPE_APP = 1;
const uint16_t TYPE_BINARY = 0;
const uint16_t TYPE_TEXT = 1;
const uint16_t LANGUAGE_US_ENGLISH = 0x0409;
const uint16_t CODE_PAGE_UNICODE = 1200;
// Three 16-bit fields come before the key: the whole node's length, the value length and the type.
const size_t NODE_HEADER_SIZE = 6;

// One UTF-16 unit per UTF-8 byte is enough, because a four-byte sequence gives two units, and the
// extra unit holds the terminator. Building from the pointer stops at the first zero unit.
std::u16string Utf16(const std::string& utf8) {
    std::vector<wchar16> wide(utf8.size() + 1);
    Utf8ToWideLenient(utf8.c_str(), wide.data(), wide.size());
    return std::u16string(wide.data());
}

// Three UTF-8 bytes per unit covers single units (at most three bytes) and surrogate pairs (two
// units, four bytes), plus one byte for the terminator.
std::string Utf8(const std::u16string& wide) {
    std::vector<char> narrow(wide.size() * 3 + 1);
    WideToUtf8(wide.c_str(), narrow.data(), narrow.size());
    return std::string(narrow.data());
}

// Writes each unit little-endian and then a zero unit, so the key or value carries its own
// terminator.
void AppendText(std::vector<uint8_t>& out, const std::u16string& text) {
    for (char16_t unit : text)
        AppendLe16(out, unit);
    AppendLe16(out, 0);
}

// The six header bytes are placeholders until the end, because the length must cover the key, the
// value and every child. The key, the value and each child start on a four-byte boundary. No
// padding follows the last child, so the length ends at its final byte. The value length is passed
// in because it counts units for text and bytes for binary.
std::vector<uint8_t> Node(const std::u16string& key, const std::vector<uint8_t>& value, uint16_t valueLength,
                          uint16_t type, const std::vector<std::vector<uint8_t>>& children) {
    std::vector<uint8_t> out(NODE_HEADER_SIZE, 0);
    AppendText(out, key);
    PadTo(out, 4);
    out.insert(out.end(), value.begin(), value.end());
    for (const std::vector<uint8_t>& child : children) {
        PadTo(out, 4);
        out.insert(out.end(), child.begin(), child.end());
    }
    SetLe16(&out[0], (uint32_t)out.size());
    SetLe16(&out[2], valueLength);
    SetLe16(&out[4], type);
    return out;
}

std::vector<uint8_t> StringNode(const std::string& key, const std::string& value) {
    std::u16string wide = Utf16(value);
    std::vector<uint8_t> bytes;
    AppendText(bytes, wide);
    // The value length counts UTF-16 units with the terminator. For example, "1.0" gives 4 units,
    // which is 8 bytes of value.
    return Node(Utf16(key), bytes, (uint16_t)(wide.size() + 1), TYPE_TEXT, {});
}

void AppendVersion(std::vector<uint8_t>& out, const uint16_t parts[4]) {
    AppendLe32(out, (uint32_t)parts[0] << 16 | parts[1]);
    AppendLe32(out, (uint32_t)parts[2] << 16 | parts[3]);
}

// One node of a resource being read: where its value and children lie.
struct ReadNode {
    std::u16string key;
    uint16_t valueLength = 0;
    uint16_t type = 0;
    // The first four-byte boundary after the key's terminator.
    size_t valueStart = 0;
    // The first four-byte boundary after the value. It can lie past end when the padding would run
    // over, and then no children are visited.
    size_t childrenStart = 0;
    // The position of the node plus its stored length, always within the limit given to ParseNode.
    size_t end = 0;
};

bool ParseNode(const std::vector<uint8_t>& d, size_t at, size_t limit, ReadNode& node) {
    // at is compared first so that limit - at cannot wrap around.
    if (at > limit || limit - at < NODE_HEADER_SIZE)
        return false;
    size_t length = GetLe16(&d[at]);
    if (length < NODE_HEADER_SIZE || length > limit - at)
        return false;
    node.end = at + length;
    node.valueLength = GetLe16(&d[at + 2]);
    node.type = GetLe16(&d[at + 4]);
    node.key.clear();
    size_t p = at + NODE_HEADER_SIZE;
    // Fails when the key has no zero unit before the node's end.
    for (;; p += 2) {
        if (node.end - p < 2)
            return false;
        char16_t unit = (char16_t)GetLe16(&d[p]);
        if (unit == 0)
            break;
        node.key.push_back(unit);
    }
    // For example, a node at 0 with the key "VS_VERSION_INFO" (15 units) has its terminator at
    // 36..37, so its value starts at 40.
    node.valueStart = AlignUp((uint32_t)(p + 2), 4);
    // For text, the value length counts UTF-16 units, so the bytes checked are twice that number.
    size_t valueBytes = node.type == TYPE_TEXT ? 2 * (size_t)node.valueLength : node.valueLength;
    if (node.valueStart > node.end || node.end - node.valueStart < valueBytes)
        return false;
    node.childrenStart = AlignUp((uint32_t)(node.valueStart + valueBytes), 4);
    return true;
}

// Calls visit for each child of parent; false when one is damaged.
template <typename Visit>
bool ForEachChild(const std::vector<uint8_t>& d, const ReadNode& parent, Visit visit) {
    // Each next child starts at the aligned end of the one before it. A damaged child, or a visit
    // that returns false, stops the walk and gives false.
    size_t at = parent.childrenStart;
    while (at < parent.end) {
        ReadNode child;
        if (!ParseNode(d, at, parent.end, child) || !visit(child))
            return false;
        at = AlignUp((uint32_t)child.end, 4);
    }
    return true;
}

}  // namespace

bool ParseVersionField(const std::string& text, VersionField& field, std::string& problem) {
    // Only the first '=' splits, so the value may contain more of them. An empty key is reported
    // as unknown, since the comparison is exact and case-sensitive.
    size_t equals = text.find('=');
    if (equals == std::string::npos) {
        problem = "--version-info takes KEY=VALUE, not '" + text + "'";
        return false;
    }
    field.key = text.substr(0, equals);
    field.value = text.substr(equals + 1);
    bool known = false;
    for (const char* key : VERSION_KEYS)
        known = known || field.key == key;
    if (!known) {
        problem = "--version-info: unknown key '" + field.key + "' (known:";
        for (const char* key : VERSION_KEYS)
            problem += std::string(" ") + key;
        problem += ")";
        return false;
    }
    uint16_t parts[4];
    // The limit counts UTF-8 bytes. The two version keys must also begin with a number that
    // ParseVersionNumber accepts, although anything may follow it.
    if (field.value.empty() || field.value.size() > MAX_VERSION_VALUE)
        problem = "--version-info " + field.key + " needs a value of 1 to 1024 bytes";
    else if ((field.key == "FileVersion" || field.key == "ProductVersion") && !ParseVersionNumber(field.value, parts))
        problem = "--version-info " + field.key + " must start with a version number a.b.c.d (each 0..65535), not '" +
                  field.value + "'";
    else
        return true;
    // Both failing branches end here, with problem set.
    return false;
}

bool ParseVersionNumber(const std::string& text, uint16_t parts[4]) {
    for (int i = 0; i < 4; i++)
        parts[i] = 0;
    size_t at = 0;
    for (int part = 0; part < 4; part++) {
        // Runs out at a part: this is accepted only when at least one part was read and the last
        // character was not a dot. At part 0 the short-circuit keeps text[at - 1] from being read.
        if (at >= text.size() || text[at] < '0' || text[at] > '9')
            return part > 0 && text[at - 1] != '.';
        uint32_t value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            value = value * 10 + (uint32_t)(text[at++] - '0');
            if (value > 0xFFFF)
                return false;
        }
        parts[part] = (uint16_t)value;
        if (at >= text.size() || text[at] != '.')
            return true;
        // After the fourth part a dot is left unread and the loop ends, so "1.2.3.4.5" gives
        // 1.2.3.4.
        if (part < 3)
            at++;
    }
    return true;
}

std::vector<uint8_t> BuildVersionResource(const std::vector<VersionField>& fields) {
    std::vector<VersionField> chosen;  // one per key, in the order of VERSION_KEYS
    // Scans each key from the back, so the last field with that key wins and each key appears at
    // most once.
    for (const char* key : VERSION_KEYS)
        for (size_t i = fields.size(); i-- > 0;)
            if (fields[i].key == key) {
                chosen.push_back(fields[i]);
                break;
            }
    uint16_t fileVersion[4] = {0, 0, 0, 0};
    uint16_t productVersion[4] = {0, 0, 0, 0};
    bool haveFile = false, haveProduct = false;
    std::vector<std::vector<uint8_t>> strings;
    for (const VersionField& field : chosen) {
        if (field.key == "FileVersion")
            haveFile = ParseVersionNumber(field.value, fileVersion);
        if (field.key == "ProductVersion")
            haveProduct = ParseVersionNumber(field.value, productVersion);
        strings.push_back(StringNode(field.key, field.value));
    }
    // Each stands in for the other. For example, ProductVersion "2.1" alone makes both numeric
    // versions 2.1.0.0.
    if (!haveFile && haveProduct)
        std::copy(productVersion, productVersion + 4, fileVersion);
    if (!haveProduct && haveFile)
        std::copy(fileVersion, fileVersion + 4, productVersion);

    // Thirteen dwords make 52 bytes, which is the least ReadVersionResource accepts.
    std::vector<uint8_t> fixed;
    AppendLe32(fixed, FIXED_INFO_SIGNATURE);
    AppendLe32(fixed, FIXED_INFO_VERSION);
    AppendVersion(fixed, fileVersion);
    AppendVersion(fixed, productVersion);
    AppendLe32(fixed, FILE_FLAGS_MASK);
    AppendLe32(fixed, 0);  // flags
    AppendLe32(fixed, OS_NT_WINDOWS32);
    AppendLe32(fixed, FILE_TYPE_APP);
    AppendLe32(fixed, 0);  // subtype
    AppendLe32(fixed, 0);  // date, high and low
    AppendLe32(fixed, 0);

    // Language then code page, the same pair that the table key 040904B0 spells in hexadecimal
    // (0x0409 and 1200 = 0x04B0).
    std::vector<uint8_t> translation;
    AppendLe16(translation, LANGUAGE_US_ENGLISH);
    AppendLe16(translation, CODE_PAGE_UNICODE);
    std::vector<uint8_t> none;
    // The strings sit in one table under StringFileInfo, and Translation sits under VarFileInfo.
    // The container nodes have no value.
    std::vector<uint8_t> table = Node(u"040904B0", none, 0, TYPE_TEXT, strings);
    std::vector<uint8_t> stringInfo = Node(u"StringFileInfo", none, 0, TYPE_TEXT, {table});
    std::vector<uint8_t> var = Node(u"Translation", translation, 4, TYPE_BINARY, {});
    std::vector<uint8_t> varInfo = Node(u"VarFileInfo", none, 0, TYPE_TEXT, {var});
    return Node(u"VS_VERSION_INFO", fixed, (uint16_t)fixed.size(), TYPE_BINARY, {stringInfo, varInfo});
}

bool ReadVersionResource(const std::vector<uint8_t>& resource, std::vector<VersionField>& strings,
                         uint16_t fileVersion[4]) {
    strings.clear();
    ReadNode root;
    // ParseNode has already checked that the value's bytes lie inside the node, so with at least
    // 52 bytes the reads below stay in range.
    if (!ParseNode(resource, 0, resource.size(), root) || root.key != u"VS_VERSION_INFO" || root.valueLength < 52 ||
        GetLe32(&resource[root.valueStart]) != FIXED_INFO_SIGNATURE)
        return false;
    // The file version dwords follow the signature and the structure version. The product version
    // at offsets 16 and 20 is not read.
    uint32_t high = GetLe32(&resource[root.valueStart + 8]);
    uint32_t low = GetLe32(&resource[root.valueStart + 12]);
    fileVersion[0] = (uint16_t)(high >> 16);
    fileVersion[1] = (uint16_t)high;
    fileVersion[2] = (uint16_t)(low >> 16);
    fileVersion[3] = (uint16_t)low;
    // Children other than StringFileInfo are skipped but must still parse. A failure partway
    // leaves the strings read so far in strings.
    return ForEachChild(resource, root, [&](const ReadNode& info) {
        if (info.key != u"StringFileInfo")
            return true;
        // Every child of StringFileInfo is read as a string table, whatever its key.
        return ForEachChild(resource, info, [&](const ReadNode& table) {
            return ForEachChild(resource, table, [&](const ReadNode& text) {
                // A string that is not text, or has no room even for its terminator, makes the
                // whole read fail.
                if (text.type != TYPE_TEXT || text.valueLength == 0)
                    return false;
                std::u16string value;
                // Stops one unit short, because the value length includes the terminator.
                for (size_t i = 0; i + 1 < text.valueLength; i++)
                    value.push_back((char16_t)GetLe16(&resource[text.valueStart + 2 * i]));
                strings.push_back(VersionField{Utf8(text.key), Utf8(value)});
                return true;
            });
        });
    });
}
