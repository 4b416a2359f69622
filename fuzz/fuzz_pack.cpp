// Fuzz target: the packer round trip. The input chooses zep create's options and describes a few
// files (runs, repeats, noise, headers that switch the x86, audio and pixel filters on); the
// files are packed by RunCreate as `zep create` packs them, the archive is extracted by our
// extractor from memory, and any failure of either side or any difference between the files
// and what comes out aborts.
//
// The packer writes files only, so everything lives in a private folder on /dev/shm (memory
// on Linux; $TMPDIR elsewhere): in/ the files, the archive beside it, out/ what is extracted.
// Input layout: options byte, level byte, PPM byte, volume byte, then the file description
// read by BuildFiles.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "extract/extraction.h"
#include "fuzz/fuzz_support.h"
#include "pack/create_command.h"
#include "pack/volume_sink.h"

namespace fs = std::filesystem;

namespace {

typedef std::vector<uint8_t> Bytes;

// Small enough for a few hundred inputs a minute under ASan, large enough for the method
// trials of auto (16 KiB files) and for several volumes.
const size_t MAX_TOTAL_BYTES = 128 << 10;
const int MAX_FILES = 8;
// Encrypted entries cost a key derivation each on the packer's side.
const int MAX_ENCRYPTED_FILES = 2;
const char* PASSWORD = "pw";

std::string gRoot;      // the private folder
std::string gStartDir;  // where the run started; the fuzzer writes its findings there

void Fail(const char* what, const std::string& detail) {
    if (!gStartDir.empty()) {
        int ignored = chdir(gStartDir.c_str());
        (void)ignored;
    }
    fprintf(stderr, "pack round trip failed: %s %s\n", what, detail.c_str());
    abort();
}

void RemoveRoot() {
    std::error_code ec;
    if (!gRoot.empty())
        fs::remove_all(gRoot, ec);
}

void MakeRoot() {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr)
        abort();
    gStartDir = cwd;
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    std::string pattern = base + "/zep-fuzz-pack-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (mkdtemp(name.data()) == nullptr)
        abort();
    gRoot = name.data();
    atexit(RemoveRoot);
}

struct Reader {
    const uint8_t* p;
    size_t left;
    uint8_t Next() {
        if (left == 0)
            return 0;
        left--;
        return *p++;
    }
};

// A file or folder of the packed tree; folders have no bytes and isFolder set.
struct Item {
    std::string name;  // relative, '/' between parts
    Bytes bytes;
    bool isFolder = false;
};

void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}

void Put32(Bytes& b, size_t at, uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// The start of a file that makes the packer pick a filter: PE or ELF (x86), PCM wave (audio,
// frame from param), 24-bit bitmap (pixels, width from param). Sizes inside are completed by
// FinishHeader once the file's length is known.
enum HeaderKind { PLAIN, PE, ELF, WAVE, BITMAP };

Bytes MakeHeader(int kind, uint8_t param) {
    Bytes b;
    switch (kind) {
    case PE:
        b.assign(0x80, 0);
        b[0] = 'M', b[1] = 'Z';
        Put32(b, 0x3C, 0x40);
        memcpy(&b[0x40], "PE\0\0", 4);
        Put16(b, 0x44, param & 1 ? 0x8664 : 0x14C);
        break;
    case ELF:
        b.assign(0x40, 0);
        memcpy(&b[0], "\x7F" "ELF", 4);
        b[4] = 1 + (param & 1), b[5] = 1;
        Put16(b, 18, param & 2 ? 62 : 3);
        break;
    case WAVE: {
        b.assign(44, 0);
        memcpy(&b[0], "RIFF", 4);
        memcpy(&b[8], "WAVEfmt ", 8);
        Put32(b, 16, 16);
        uint32_t channels = 1 + param % 4, bits = param & 4 ? 16 : 8;
        Put16(b, 20, 1);
        Put16(b, 22, channels);
        Put32(b, 24, 44100);
        Put16(b, 32, channels * bits / 8);
        Put16(b, 34, bits);
        memcpy(&b[36], "data", 4);
        break;
    }
    case BITMAP:
        b.assign(54, 0);
        b[0] = 'B', b[1] = 'M';
        Put32(b, 10, 54);
        Put32(b, 14, 40);
        Put32(b, 18, 4 * (1 + param % 32));  // rows of whole pixels
        Put16(b, 26, 1);
        Put16(b, 28, 24);
        break;
    }
    return b;
}

void FinishHeader(int kind, uint8_t param, Bytes& b) {
    if (kind == WAVE) {
        Put32(b, 4, (uint32_t)b.size() - 8);
        Put32(b, 40, (uint32_t)b.size() - 44);
    } else if (kind == BITMAP) {
        uint32_t row = 12 * (1 + param % 32);
        uint32_t rows = ((uint32_t)b.size() - 54) / row;
        Put32(b, 22, (param & 0x80) ? (uint32_t)-(int32_t)(rows ? rows : 1) : (rows ? rows : 1));
        Put32(b, 2, (uint32_t)b.size());
    }
}

// The file description: bytes are literals except
//   F0-F7 k [p]  a new item: k&7 = 0 plain, 1 PE, 2 ELF, 3 wave, 4 bitmap (p: their parameter),
//                5 a folder, 6 an empty file, 7 a plain file in folder "sub"
//   F8 n b       (n+1)*32 bytes of b
//   F9 n d       (n+1)*8 bytes copied from d+1 back (overlapping: a repeated pattern)
//   FA n h l     (n+1)*64 bytes copied from h*256+l+1 back
//   FB n s       (n+1)*64 bytes of noise from seed s
//   FC b         the literal b
// Text before the first F0-F7 goes to a plain first file.
std::vector<Item> BuildFiles(Reader in) {
    std::vector<Item> items(1);
    items[0].name = "f0";
    int kind = PLAIN;
    uint8_t param = 0;
    size_t total = 0;
    auto finish = [&]() { FinishHeader(kind, param, items.back().bytes); };
    auto append = [&](uint8_t b) {
        if (total < MAX_TOTAL_BYTES && !items.back().isFolder) {
            items.back().bytes.push_back(b);
            total++;
        }
    };
    while (in.left > 0 && total < MAX_TOTAL_BYTES) {
        uint8_t op = in.Next();
        if (op >= 0xF0 && op <= 0xF7) {
            if ((int)items.size() == MAX_FILES)
                continue;
            finish();
            int k = in.Next() & 7;
            Item item;
            size_t index = items.size();
            item.name = (k == 7 ? "sub/f" : "f") + std::to_string(index);
            kind = k <= BITMAP ? k : PLAIN;
            param = kind != PLAIN ? in.Next() : 0;
            if (k == 5) {
                item.name = "d" + std::to_string(index);
                item.isFolder = true;
            }
            item.bytes = MakeHeader(kind, param);
            total += item.bytes.size();
            items.push_back(item);
            if (k == 6)  // stays empty: the next op starts another item or ends the input
                kind = PLAIN;
            continue;
        }
        Bytes& b = items.back().bytes;
        switch (op) {
        case 0xF8: {
            size_t n = (in.Next() + 1u) * 32;
            uint8_t v = in.Next();
            for (size_t i = 0; i < n; i++)
                append(v);
            break;
        }
        case 0xF9:
        case 0xFA: {
            size_t n = (in.Next() + 1u) * (op == 0xF9 ? 8 : 64);
            size_t d = in.Next();
            if (op == 0xFA)
                d = d * 256 + in.Next();
            d++;
            if (b.empty())
                break;
            if (d > b.size())
                d = b.size();
            for (size_t i = 0; i < n; i++)
                append(b[b.size() - d]);
            break;
        }
        case 0xFB: {
            size_t n = (in.Next() + 1u) * 64;
            uint32_t x = 0x9E3779B9u * (in.Next() + 1u);
            for (size_t i = 0; i < n; i++) {
                x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                append((uint8_t)(x >> 24));
            }
            break;
        }
        case 0xFC:
            append(in.Next());
            break;
        default:
            append(op);
        }
    }
    finish();
    return items;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr || (bytes.size() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) || fclose(f) != 0)
        Fail("cannot write", path);
}

Bytes ReadFile(const std::string& path) {
    Bytes bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        Fail("cannot read", path);
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    fclose(f);
    return bytes;
}

const char* METHODS[] = {"store", "lz", "ppm", "auto"};
const int PPM_ORDERS[] = {2, 3, 4, 5, 6, 8, 11, 16, 19, 34, 64};

// Options byte: bits 0-1 method, 2 solid, 3 and 4 both set: encrypt (one input in four, as each
// entry's key costs thousands of hash rounds), 5 encrypted headers, 6 crypt version 36, 7 extension
// volume naming. Level byte: 1 + b % 5. PPM byte: order (low nibble), memory 1-4 MB
// (bits 4-5). Volume byte: 0 one file, else volumes of 4 KiB + (b-1) KiB.
struct PackChoice {
    std::vector<std::string> args;
    bool encrypted = false;
};

PackChoice ChooseOptions(Reader& in, const std::string& archive) {
    uint8_t o = in.Next(), level = in.Next(), ppm = in.Next(), volume = in.Next();
    PackChoice c;
    int method = o & 3;
    c.args = {archive, "-C", gRoot + "/in", ".", "--quiet", "--force", "--method", METHODS[method],
              "--level", std::to_string(1 + level % 5), (o & 4) ? "--solid" : "--no-solid"};
    if (method >= 2) {
        c.args.insert(c.args.end(), {"--ppm-order", std::to_string(PPM_ORDERS[(ppm & 15) % 11]),
                                     "--ppm-memory", std::to_string(1 + ((ppm >> 4) & 3))});
    }
    if ((o & 0x18) == 0x18) {
        c.encrypted = true;
        c.args.insert(c.args.end(), {"--password-file", gRoot + "/pw"});
        if (o & 32)
            c.args.push_back("--encrypt-headers");
        if (o & 64)
            c.args.insert(c.args.end(), {"--crypt-version", "36"});
    }
    if (volume != 0) {
        c.args.insert(c.args.end(), {"--volume-size", std::to_string(3 + volume) + "k"});
        if (o & 128)
            c.args.insert(c.args.end(), {"--volume-naming", "ext"});
    }
    return c;
}

// The archive's files (one, or the volumes of a set), served from memory to the extractor.
std::vector<Bytes> gArchiveFiles;

void ServeArchive(const std::string& first) {
    gFuzzFiles.Clear();
    gArchiveFiles.clear();
    std::vector<std::string> names;
    std::string prefix = gRoot + "/a.";
    for (const fs::directory_entry& e : fs::directory_iterator(gRoot))
        if (e.is_regular_file() && e.path().string().compare(0, prefix.size(), prefix) == 0)
            names.push_back(e.path().string());
    // Sets beyond the memory slots read their later volumes from the folder.
    gArchiveFiles.reserve(names.size());
    bool firstServed = false;
    for (const std::string& name : names) {
        if (gArchiveFiles.size() == (size_t)MEMORY_FILE_SLOTS - 1 && name != first)
            continue;
        gArchiveFiles.push_back(ReadFile(name));
        if (!gFuzzFiles.Put(name.c_str(), gArchiveFiles.back().data(), gArchiveFiles.back().size()))
            Fail("cannot serve", name);
        firstServed |= name == first;
    }
    if (!firstServed)
        Fail("no archive made at", first);
    InstallFileSource(&gFuzzFiles);
}

void Compare(const std::vector<Item>& items, const std::string& outDir) {
    std::map<std::string, const Item*> expected;
    for (const Item& item : items)
        expected[item.name] = &item;
    expected["sub"] = nullptr;  // always there: holds the "sub/..." files or nothing
    size_t seen = 0;
    bool subSeen = false;
    for (fs::recursive_directory_iterator it(outDir), end; it != end; ++it) {
        std::string name = fs::relative(it->path(), outDir).generic_string();
        auto found = expected.find(name);
        if (found == expected.end())
            Fail("unexpected output", name);
        if (found->second == nullptr) {
            subSeen = true;
            if (!it->is_directory())
                Fail("not a folder", name);
            continue;
        }
        seen++;
        const Item& item = *found->second;
        if (item.isFolder != it->is_directory())
            Fail("wrong kind of entry", name);
        if (!item.isFolder && ReadFile(it->path().string()) != item.bytes)
            Fail("different bytes in", name);
    }
    if (!subSeen)
        Fail("missing output", "sub");
    if (seen != items.size())
        Fail("missing output", std::to_string(items.size() - seen) + " entries");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (gRoot.empty())
        MakeRoot();
    Reader in = {data, size};
    std::string archive = gRoot + "/a.zep";
    PackChoice choice = ChooseOptions(in, archive);
    std::vector<Item> items = BuildFiles(in);
    if (choice.encrypted && items.size() > (size_t)MAX_ENCRYPTED_FILES)
        items.resize(MAX_ENCRYPTED_FILES);

    std::error_code ec;
    fs::remove_all(gRoot, ec);
    fs::create_directories(gRoot + "/in/sub", ec);
    fs::create_directories(gRoot + "/out", ec);
    WriteFile(gRoot + "/pw", Bytes(PASSWORD, PASSWORD + strlen(PASSWORD)));
    for (const Item& item : items) {
        std::string path = gRoot + "/in/" + item.name;
        if (item.isFolder)
            fs::create_directories(path, ec);
        else
            WriteFile(path, item.bytes);
    }

    // The packer reads its files from the folder.
    gFuzzFiles.Clear();
    InstallFileSource(nullptr);
    std::vector<char*> argv;
    for (std::string& a : choice.args)
        argv.push_back(&a[0]);
    int code = RunCreate((int)argv.size(), argv.data());
    if (code != 0)
        Fail("zep create ended with", std::to_string(code));

    bool volumes = std::find(choice.args.begin(), choice.args.end(), "--volume-size") != choice.args.end();
    bool partNaming = std::find(choice.args.begin(), choice.args.end(), "ext") == choice.args.end();
    std::string first = volumes ? FirstVolumeName(archive, partNaming) : archive;
    ServeArchive(first);

    ResetFuzzRun(choice.encrypted ? PASSWORD : "");
    gFuzzAbortArmed = false;  // a fatal end of the extraction is a finding
    ExtractOptions options;
    options.masks.AddString("*", nullptr);
    options.archiveNames.AddString(first.c_str(), nullptr);
    if (choice.encrypted)
        snprintf(options.password, sizeof options.password, "%s", PASSWORD);
    std::string outDir = gRoot + "/out";
    if (chdir(outDir.c_str()) != 0)
        Fail("cannot enter", outDir);
    RunExtractionWithOptions(options);
    if (chdir(gStartDir.c_str()) != 0)
        Fail("cannot return to", gStartDir);
    if (gRun.exitCode != 0)
        Fail("extraction ended with", std::to_string(gRun.exitCode));
    Compare(items, outDir);
    gFuzzFiles.Clear();
    InstallFileSource(nullptr);
    return 0;
}
