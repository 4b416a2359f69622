// Generates the program code bytes the packer sends for each standard filter: code of the
// table's exact size whose first byte is the XOR of the others and whose CRC-32 is the table's
// value. The bytes are a readable tag plus a few free bytes; since CRC-32 and the XOR are affine
// over GF(2), the free bits come from one linear solve.
//
// Build and run from the repository root (one command line):
//   g++ -std=c++17 -O2 -Isrc -o /tmp/filter_code_gen
//       tools/filter_code_gen.cpp src/platform/crc32.cpp src/unpack/standard_filters.cpp
//       src/unpack/filter_vm.cpp src/unpack/filter_vm_exec.cpp src/unpack/bit_input.cpp
//   /tmp/filter_code_gen > /tmp/codes.txt
// then paste the printed arrays into src/pack/forward_filters.cpp. The output is deterministic.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "platform/crc32.h"
#include "unpack/standard_filters.h"

// The table lookup links the filter machine, whose allocation failures end the run.
[[noreturn]] void ReportOutOfMemory() {
    fprintf(stderr, "out of memory\n");
    exit(8);
}

namespace {

const char* FilterName(int type) {
    switch (type) {
    case STD_X86_CALL: return "x86-call";
    case STD_X86_CALL_JUMP: return "x86-call-jump";
    case STD_IA64_BRANCH: return "ia64-branch";
    case STD_RGB_PREDICT: return "rgb-predict";
    case STD_AUDIO_PREDICT: return "audio-predict";
    case STD_DELTA: return "delta";
    case STD_TEXT_UPCASE: return "text-upcase";
    default: return "?";
    }
}

uint32_t CrcOf(const std::vector<uint8_t>& m) {
    return ~Crc32Update(0xFFFFFFFFu, m.data(), m.size());
}

uint8_t XorOf(const std::vector<uint8_t>& m) {
    uint8_t x = 0;
    for (uint8_t b : m)
        x ^= b;
    return x;
}

// 40 constraint bits: CRC-32 (bits 0..31) and the XOR of all bytes (bits 32..39).
uint64_t Syndrome(const std::vector<uint8_t>& m) {
    return (uint64_t)CrcOf(m) | (uint64_t)XorOf(m) << 32;
}

// Solves for the free bits (byte 0 and the bytes in `freeBytes`) so that the syndrome becomes
// `target`. Returns false when the chosen bits do not span the constraints.
bool Solve(std::vector<uint8_t>& m, const std::vector<size_t>& freeBytes, uint64_t target) {
    std::vector<size_t> positions = {0};
    positions.insert(positions.end(), freeBytes.begin(), freeBytes.end());
    const uint64_t base = Syndrome(m);
    struct Column {
        uint64_t effect;
        size_t byte;
        int bit;
    };
    std::vector<Column> columns;
    for (size_t pos : positions)
        for (int bit = 0; bit < 8; bit++) {
            std::vector<uint8_t> t = m;
            t[pos] ^= (uint8_t)(1u << bit);
            columns.push_back({Syndrome(t) ^ base, pos, bit});
        }
    // Gaussian elimination over the 40 constraint rows; each column remembers which
    // original bits it is a combination of.
    const size_t n = columns.size();
    std::vector<std::vector<bool>> combo(n, std::vector<bool>(n, false));
    for (size_t j = 0; j < n; j++)
        combo[j][j] = true;
    uint64_t need = target ^ base;
    std::vector<bool> chosen(n, false);
    std::vector<size_t> pivotColumn(40, n);
    size_t used = 0;
    for (int row = 0; row < 40; row++) {
        size_t pivot = n;
        for (size_t j = used; j < n; j++)
            if ((columns[j].effect >> row) & 1) {
                pivot = j;
                break;
            }
        if (pivot == n)
            return false;
        std::swap(columns[pivot], columns[used]);
        std::swap(combo[pivot], combo[used]);
        for (size_t j = 0; j < n; j++)
            if (j != used && ((columns[j].effect >> row) & 1)) {
                columns[j].effect ^= columns[used].effect;
                for (size_t k = 0; k < n; k++)
                    combo[j][k] = combo[j][k] != combo[used][k];
            }
        pivotColumn[row] = used++;
    }
    // Each pivot column now affects exactly its own row.
    std::vector<bool> flip(n, false);
    for (int row = 0; row < 40; row++)
        if ((need >> row) & 1)
            for (size_t k = 0; k < n; k++)
                if (combo[pivotColumn[row]][k])
                    flip[k] = !flip[k];
    // combo indices refer to the original column order, rebuilt here.
    size_t k = 0;
    for (size_t pos : positions)
        for (int bit = 0; bit < 8; bit++, k++)
            if (flip[k])
                m[pos] ^= (uint8_t)(1u << bit);
    return Syndrome(m) == target;
}

} // namespace

int main() {
    for (int i = 0; i < STANDARD_FILTER_COUNT; i++) {
        const StandardFilterEntry& e = STANDARD_FILTER_TABLE[i];
        std::vector<uint8_t> m(e.codeSize, 0);
        char tag[256];
        snprintf(tag, sizeof(tag), " zep standard filter: %s ", FilterName(e.type));
        size_t tagLength = strlen(tag);
        for (size_t p = 1; p < m.size(); p++)
            m[p] = (uint8_t)tag[(p - 1) % tagLength];
        bool solved = false;
        // The last free bytes are tried first; more are added until the constraints are met.
        for (size_t freeCount = 4; freeCount < 8 && !solved; freeCount++) {
            std::vector<uint8_t> t = m;
            std::vector<size_t> freeBytes;
            for (size_t f = 0; f < freeCount; f++)
                freeBytes.push_back(t.size() - 1 - f);
            if (Solve(t, freeBytes, (uint64_t)e.codeCrc)) {
                m = t;
                solved = true;
            }
        }
        if (!solved || FindStandardFilter(m.data(), (uint32_t)m.size()) != e.type) {
            fprintf(stderr, "no code found for %s\n", FilterName(e.type));
            return 1;
        }
        printf("// %s: %u bytes, CRC-32 %08X\nconst uint8_t CODE_%d[%u] = {", FilterName(e.type),
               e.codeSize, e.codeCrc, e.type, e.codeSize);
        for (size_t p = 0; p < m.size(); p++)
            printf("%s0x%02X%s", p % 12 == 0 ? "\n    " : "", m[p], p + 1 < m.size() ? "," : "");
        printf("\n};\n");
    }
    return 0;
}
