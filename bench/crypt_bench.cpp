// Throughput of the crypt layer: AES-128-CBC decryption (and encryption) in MB/s with the
// table loops and with AES-NI, and password-to-key derivations per second in both SHA-1 modes.
// Run: crypt_bench [megabytes]   (default 256 MB of data per AES measurement)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <chrono>
#include <vector>
#include "crypt/aes.h"
#include "crypt/aes_internal.h"
#include "crypt/key_setup.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Decrypts (or encrypts) a 1 MiB buffer over and over until totalBytes have gone through.
double MeasureCbc(bool hardware, bool decrypt, size_t totalBytes) {
    UseAesHardware(hardware);
    std::vector<uint8_t> buffer(1 << 20);
    for (size_t i = 0; i < buffer.size(); i++)
        buffer[i] = (uint8_t)(i * 131 + 7);
    uint8_t key[AES_KEY_SIZE], iv[AES_BLOCK_SIZE];
    for (int i = 0; i < 16; i++) {
        key[i] = (uint8_t)(i * 17);
        iv[i] = (uint8_t)(255 - i);
    }
    BlockDecryptor decryptor;
    BlockEncryptor encryptor;
    InitDecryptor(decryptor, key, iv);
    InitEncryptor(encryptor, key, iv);
    size_t rounds = totalBytes / buffer.size();
    if (rounds == 0)
        rounds = 1;
    auto start = std::chrono::steady_clock::now();
    for (size_t r = 0; r < rounds; r++) {
        if (decrypt)
            DecryptBlocks(decryptor, buffer.data(), (int32_t)buffer.size());
        else
            EncryptBlocks(encryptor, buffer.data(), (int32_t)buffer.size());
    }
    double seconds = Seconds(start);
    volatile uint8_t sink = buffer[buffer.size() / 2];
    (void)sink;
    return (double)(rounds * buffer.size()) / 1e6 / seconds;
}

// Bare derivations (no cache) per second for a password of the given length.
double MeasureDerivations(size_t passwordUnits, bool keepHashInput, int count) {
    std::vector<uint16_t> units(passwordUnits);
    for (size_t i = 0; i < passwordUnits; i++)
        units[i] = (uint16_t)('a' + i % 26);
    const uint8_t salt[SALT_SIZE] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t key[AES_KEY_SIZE], iv[AES_BLOCK_SIZE];
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; i++)
        DeriveKeyFromUnits(units.data(), units.size(), salt, keepHashInput, key, iv);
    return count / Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
    size_t megabytes = argc > 1 ? (size_t)atoi(argv[1]) : 256;
    if (megabytes == 0)
        megabytes = 1;
    size_t total = megabytes << 20;
    bool hardware = AesHardwareAvailable();
    printf("AES-NI available: %s\n", hardware ? "yes" : "no");
    printf("%-34s %10.1f MB/s\n", "AES-128-CBC decrypt, tables", MeasureCbc(false, true, total));
    if (hardware)
        printf("%-34s %10.1f MB/s\n", "AES-128-CBC decrypt, AES-NI", MeasureCbc(true, true, total));
    printf("%-34s %10.1f MB/s\n", "AES-128-CBC encrypt, tables", MeasureCbc(false, false, total));
    if (hardware)
        printf("%-34s %10.1f MB/s\n", "AES-128-CBC encrypt, AES-NI", MeasureCbc(true, false, total));
    UseAesHardware(true);

    const int DERIVATIONS = 20;
    printf("%-34s %10.1f /s\n", "key derivation, 8 chars, v36", MeasureDerivations(8, true, DERIVATIONS));
    printf("%-34s %10.1f /s\n", "key derivation, 8 chars, v29", MeasureDerivations(8, false, DERIVATIONS));
    printf("%-34s %10.1f /s\n", "key derivation, 40 chars, v36", MeasureDerivations(40, true, DERIVATIONS));
    printf("%-34s %10.1f /s\n", "key derivation, 40 chars, v29", MeasureDerivations(40, false, DERIVATIONS));

    // Cache hits: what every further encrypted file with the same password and salt costs.
    const uint8_t salt[SALT_SIZE] = {9, 9, 9, 9, 9, 9, 9, 9};
    BlockDecryptor decryptor;
    SetPasswordKey(decryptor, "bench-password", salt, true, false);
    const int HITS = 200000;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < HITS; i++)
        SetPasswordKey(decryptor, "bench-password", salt, true, false);
    printf("%-34s %10.0f /s\n", "SetPasswordKey, cache hit", HITS / Seconds(start));
    return 0;
}
