// AES, key derivation, CRC-32 and many-small-files extraction, each against what users would
// run instead, in the same process on the same data.
#include "bench_system.h"

#include <openssl/evp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <zlib.h>

#include <vector>

#include "bench_util.h"
#include "crypt/aes.h"
#include "crypt/aes_internal.h"
#include "crypt/key_setup.h"
#include "platform/crc32.h"

namespace {

// A deterministic pseudo-random fill from a linear congruential step, so every run and every peer
// sees the same bytes for a given seed.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; i++) {
        seed = seed * 1103515245u + 12345u;
        v[i] = (uint8_t)(seed >> 23);
    }
    return v;
}

const uint8_t KEY[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t IV[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

double OurCbcDecrypt(std::vector<uint8_t>& data, bool hardware) {
    // Returns -1 when UseAesHardware does not report back the mode asked for.
    if (UseAesHardware(hardware) != hardware)
        return -1;
    BlockDecryptor decryptor;
    double t = BestTime([&] {
        // Re-initialized inside each timed run so every run starts from the same key and IV, with
        // the setup counted in the time.
        InitDecryptor(decryptor, KEY, IV);
        return DecryptBlocks(decryptor, data.data(), (int32_t)data.size()) == (int32_t)data.size();
    });
    // Hardware use is switched back on after either measurement.
    UseAesHardware(true);
    return t;
}

double OpensslCbcDecrypt(std::vector<uint8_t>& data, std::vector<uint8_t>& out) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    double t = BestTime([&] {
        int n = 0;
        // Padding is off, so the whole multiple-of-16 input comes out in the update call, and n
        // must equal its length.
        return EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, KEY, IV) == 1 &&
               EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
               EVP_DecryptUpdate(ctx, out.data(), &n, data.data(), (int)data.size()) == 1 &&
               (size_t)n == data.size();
    });
    EVP_CIPHER_CTX_free(ctx);
    return t;
}

// The same hashing a derivation does, through OpenSSL's SHA-1: 262,144 updates of the password's
// UTF-16 bytes, the salt and a 3-byte counter, with a digest of a copy every 16,384 rounds.
bool OpensslDerivation(const std::vector<uint8_t>& passwordAndSalt) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    // The hashed block is the password and salt followed by 3 counter bytes, rewritten each round.
    std::vector<uint8_t> round(passwordAndSalt);
    round.resize(passwordAndSalt.size() + 3);
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    bool good = EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr) == 1;
    for (int i = 0; good && i < KDF_ROUNDS; i++) {
        // The round number as a 24-bit little-endian counter.
        round[passwordAndSalt.size()] = (uint8_t)i;
        round[passwordAndSalt.size() + 1] = (uint8_t)(i >> 8);
        round[passwordAndSalt.size() + 2] = (uint8_t)(i >> 16);
        good = EVP_DigestUpdate(ctx, round.data(), round.size()) == 1;
        // Round 0 and every IV_STEP-th round finish a copy of the context, so the running hash
        // continues undisturbed.
        if (good && i % IV_STEP == 0)
            good = EVP_MD_CTX_copy_ex(copy, ctx) == 1 && EVP_DigestFinal_ex(copy, digest, &size) == 1;
    }
    good = good && EVP_DigestFinal_ex(ctx, digest, &size) == 1;
    EVP_MD_CTX_free(copy);
    EVP_MD_CTX_free(ctx);
    return good;
}

// Reflected CRC-32, one bit at a time with polynomial 0xEDB88320. The caller supplies the starting
// value and any final inversion.
uint32_t BitwiseCrc(uint32_t crc, const uint8_t* p, size_t size) {
    while (size-- > 0) {
        crc ^= *p++;
        for (int k = 0; k < 8; k++)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

// Wraps the path in single quotes for the shell; each embedded quote becomes '\'' so "it's" turns
// into 'it'\''s'.
std::string Quote(const std::string& path) {
    std::string q = "'";
    for (char c : path)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Output is discarded; true only on exit status 0.
bool Run(const std::string& command) {
    return system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// OpenSSL's own decryption speed (MB/s) with AES-NI masked off, from its command-line tool:
// the library reads the processor mask from the environment only when it starts.
double OpensslTableSpeed() {
    FILE* p = popen("OPENSSL_ia32cap='~0x200000200000000' openssl speed -elapsed -seconds 2 "
                    "-bytes 16384 -evp aes-128-cbc -decrypt 2>/dev/null",
                    "r");
    if (p == nullptr)
        return 0;
    char line[256];
    double kilobytes = 0;
    // The last line starting with the cipher name in either case wins. atof reads the first number
    // after the name.
    while (fgets(line, sizeof line, p) != nullptr)
        if (strncmp(line, "AES-128-CBC", 11) == 0 || strncmp(line, "aes-128-cbc", 11) == 0)
            kilobytes = atof(line + 11);
    pclose(p);
    // The tool reports thousands of bytes per second, so dividing by 1000 gives MB/s. A result of
    // 0, when nothing matched, makes the caller print n/a.
    return kilobytes / 1000;
}

}  // namespace

void BenchCrypt(double scale) {
    // Rounded down to whole 16-byte blocks for unpadded CBC: scale 0.25 gives 16,000,000 bytes.
    size_t size = (size_t)(64e6 * scale) & ~(size_t)15;
    std::vector<uint8_t> data = Pattern(size, 1), out(size);
    PrintHeader("AES-128-CBC decryption and key derivation",
                "  MB/s or /s   ours/OpenSSL");
    // OpenSSL decrypts into out, so data still holds the Pattern bytes here.
    double peer = OpensslCbcDecrypt(data, out);
    PrintRow("OpenSSL EVP aes-128-cbc", Format("%10.1f MB/s", MegabytesPerSecond(size, peer)));
    double table = OurCbcDecrypt(data, false);
    // The ratio is OpenSSL's time over ours, so a value above 1 means ours is faster.
    PrintRow("zep AES tables", Format("%10.1f MB/s %8.2f", MegabytesPerSecond(size, table), peer / table));
    double peerTable = OpensslTableSpeed();
    if (peerTable > 0) {
        PrintRow("OpenSSL without AES-NI", Format("%10.1f MB/s", peerTable));
        // This peer is already a rate, so the ratio is taken from the two rates in MB/s.
        PrintRow("zep AES tables against it", Format("%10.1f MB/s %8.2f", MegabytesPerSecond(size, table),
                                                     MegabytesPerSecond(size, table) / peerTable));
    } else {
        PrintRow("OpenSSL without AES-NI", "n/a (openssl speed did not run)");
    }
    if (AesHardwareAvailable()) {
        double hw = OurCbcDecrypt(data, true);
        PrintRow("zep AES-NI", Format("%10.1f MB/s %8.2f", MegabytesPerSecond(size, hw), peer / hw));
    } else {
        PrintRow("zep AES-NI", "n/a (no AES-NI on this processor)");
    }

    // An 8-character password and a salt, as the derivation hashes them.
    std::vector<uint16_t> units = {'p', 'a', 's', 's', 'w', 'o', 'r', 'd'};
    const uint8_t salt[SALT_SIZE] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> passwordAndSalt;
    for (uint16_t u : units) {
        passwordAndSalt.push_back((uint8_t)u);
        passwordAndSalt.push_back((uint8_t)(u >> 8));
    }
    // UTF-16 little-endian password bytes followed by the salt, matching what OpensslDerivation
    // hashes.
    passwordAndSalt.insert(passwordAndSalt.end(), salt, salt + SALT_SIZE);
    // With minSeconds 0, exactly 3 runs take place unless one passes 5 s; the row shows
    // derivations per second.
    double peerKdf = BestTime([&] { return OpensslDerivation(passwordAndSalt); }, 3, 0);
    PrintRow("OpenSSL SHA-1, same hashing", Format("%10.2f /s", 1 / peerKdf));
    for (int version = 0; version < 2; version++) {
        // Version 0 passes false and is labelled v29; version 1 passes true and is labelled v36.
        bool keep = version == 1;
        double ours = BestTime([&] {
            uint8_t key[AES_KEY_SIZE], iv[AES_BLOCK_SIZE];
            DeriveKeyFromUnits(units.data(), units.size(), salt, keep, key, iv);
            return true;
        }, 3, 0);
        PrintRow(keep ? "zep derivation (v36)" : "zep derivation (v29)",
                 Format("%10.2f /s   %8.2f", 1 / ours, peerKdf / ours));
    }
}

void BenchCrc(double scale) {
    size_t size = (size_t)(256e6 * scale);
    // 64 spare bytes keep the odd-address case, which reads from offset 1, inside the buffer.
    std::vector<uint8_t> data = Pattern(size + 64, 2);
    // The reference is the bitwise CRC of 1 MiB starting at the odd offset; it is checked after
    // the timings.
    uint32_t expect = BitwiseCrc(0xFFFFFFFFu, data.data() + 1, 1 << 20);
    PrintHeader("CRC-32", "  MB/s        ours/zlib");
    // The comparison only turns the CRC into the success value that BestTime expects.
    double peer = BestTime([&] { return crc32(0, data.data(), (uInt)size) != 1; });
    PrintRow("zlib crc32", Format("%10.1f MB/s", MegabytesPerSecond(size, peer)));
    struct Case {
        const char* label;
        size_t offset;
        size_t chunk;
    } cases[] = {{"zep Crc32Update, one buffer", 0, size},
                 {"zep, odd address", 1, size},
                 {"zep, 4 KiB calls", 0, 4096},
                 {"zep, 63-byte calls", 0, 63}};
    for (const Case& c : cases) {
        double t = BestTime([&] {
            uint32_t crc = 0xFFFFFFFFu;
            // The last call takes the remainder: with 256,000,000 bytes in 63-byte calls, the
            // final call gets 256,000,000 − 4,063,492 × 63 = 4 bytes.
            for (size_t at = 0; at < size; at += c.chunk)
                crc = Crc32Update(crc, data.data() + c.offset + at, size - at < c.chunk ? size - at : c.chunk);
            return crc != 0;
        });
        PrintRow(c.label, Format("%10.1f MB/s %8.2f", MegabytesPerSecond(size, t), peer / t));
    }
    // Checks that the table-driven result matches the bitwise one over the same bytes.
    if (Crc32Update(0xFFFFFFFFu, data.data() + 1, 1 << 20) != expect)
        PrintRow("zep Crc32Update", "MISMATCH against the bitwise algorithm");
}

void BenchExtraction(const std::string& corpora, const std::string& zep, const std::string& work) {
    std::string tree = corpora + "/small", tar = corpora + "/small.tar";
    PrintHeader("Extraction of 5000 small files (a whole installer)", "  seconds   MB/s    ours/peer");
    std::vector<uint8_t> tarData;
    if (!ReadWholeFile(tar, &tarData)) {
        PrintRow("all", "n/a (run bench/corpora.sh first)");
        return;
    }
    Run("mkdir -p " + Quote(work));
    std::string archive = work + "/small.zep";
    const char* method = "lz";
    // An archive already in the work folder is reused. If creating it with lz fails, a store
    // archive under a different name is tried before giving up.
    if (!Exists(archive) && !Run(Quote(zep) + " create " + Quote(archive) + " -C " + Quote(tree) +
                                 " . --method lz --quiet")) {
        method = "store";
        archive = work + "/small-store.zep";
        if (!Exists(archive) && !Run(Quote(zep) + " create " + Quote(archive) + " -C " + Quote(tree) +
                                     " . --method store --quiet")) {
            PrintRow("zep extract", "n/a (zep create failed)");
            return;
        }
    }
    struct Peer {
        const char* label;
        const char* suffix;
        const char* pack;     // makes the compressed tar from the plain one
        const char* extract;  // tar options
    } peers[] = {{"tar (no compression)", "", nullptr, "-xf"},
                 {"tar + gzip -9", ".gz", "gzip -9 -c", "-xzf"},
                 {"tar + zstd -19", ".zst", "zstd -19 -q -c", "--zstd -xf"},
                 {"tar + xz -9", ".xz", "xz -9 -c", "-xJf"},
                 {"tar + bzip2 -9", ".bz2", "bzip2 -9 -c", "-xjf"}};
    std::string out = work + "/out";
    auto timeCommand = [&](const std::string& command) {
        double best = -1;
        for (int i = 0; i < 3; i++) {
            // Each run starts from an empty output folder, and sync flushes earlier writes so they
            // are not timed.
            Run("rm -rf " + Quote(out) + " && mkdir -p " + Quote(out) + " && sync");
            double t0 = NowSeconds();
            // Any failed run makes the whole measurement -1.
            if (!Run(command))
                return -1.0;
            double t = NowSeconds() - t0;
            if (best < 0 || t < best)
                best = t;
        }
        return best;
    };
    double ours = timeCommand(Quote(zep) + " extract " + Quote(archive) + " -o " + Quote(out) + " --quiet");
    size_t bytes = tarData.size();
    PrintRow(Format("zep extract (%s)", method).c_str(),
             ours < 0 ? std::string("failed") : Format("%8.2f %8.1f", ours, MegabytesPerSecond(bytes, ours)));
    for (const Peer& p : peers) {
        std::string file = work + "/small.tar" + p.suffix;
        // Each compressed tar is made once and kept; a peer whose packing fails is left out of the
        // table.
        if (p.pack != nullptr && !Exists(file) && !Run(std::string(p.pack) + " " + Quote(tar) + " > " + Quote(file)))
            continue;
        if (p.pack == nullptr)
            file = tar;
        double t = timeCommand("tar " + std::string(p.extract) + " " + Quote(file) + " -C " + Quote(out));
        if (t < 0)
            PrintRow(p.label, "failed");
        else
            PrintRow(p.label, Format("%8.2f %8.1f %8.2f", t, MegabytesPerSecond(bytes, t), t / ours));
    }
    Run("rm -rf " + Quote(out));
}
