// LZ decode speed in MB/s of unpacked output, on generated streams (text-like data packed by a
// small greedy matcher with Huffman code lengths from its symbol counts, incompressible bytes,
// long runs) and on the conformance archives' LZ entries when they are found.
// Usage: lz_decode_bench [conformance-dir] [seconds-per-case]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "../tests/unit/unpack_lz_archive_walker.h"
#include "../tests/unit/unpack_lz_stream_writer.h"

using namespace lztest;

namespace {

// Counts output without keeping it, as a test run of an archive does.
class NullIo : public UnpackIo {
public:
    // Serves bytes from the data, size and pos window that Measure sets for each entry, and
    // returns 0 once the entry is used up.
    int32_t ReadPacked(uint8_t* buffer, int32_t count) override {
        size_t n = (size_t)count;
        if (n > size - pos)
            n = size - pos;
        memcpy(buffer, data + pos, n);
        pos += n;
        return (int32_t)n;
    }
    // Counts bytes instead of storing them. The XOR of each chunk's first and last byte goes into
    // sink, so the written bytes are read and not only counted.
    void WriteUnpacked(const uint8_t* bytes, size_t count) override {
        written += count;
        if (count > 0)
            sink ^= bytes[0] ^ bytes[count - 1];
    }
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    uint64_t written = 0;
    uint8_t sink = 0;
};

// Xorshift32 with shifts 13, 17 and 5. A zero state stays zero forever, so the seeds used (42 and
// 7) are nonzero.
uint32_t Random(uint32_t* state) {
    *state ^= *state << 13;
    *state ^= *state >> 17;
    *state ^= *state << 5;
    return *state;
}

std::vector<uint8_t> TextLike(size_t size) {
    static const char* words[] = {"the ",    "of ",      "and ",   "decoder ", "window ",
                                  "match ",  "literal ", "table ", "symbol ",  "distance ",
                                  "length ", "block ",   "entry ", "solid ",   "archive ",
                                  "file, ",  "data. ",   "\n",     "filter ",  "stream "};
    std::vector<uint8_t> v;
    uint32_t seed = 42;
    while (v.size() < size) {
        uint32_t r = Random(&seed);
        // The word index is the average of two values in 0..19, so middle words come up more often
        // than words at either end. For example, 2 and 15 give (2+15)/2 = 8, "symbol ".
        const char* w = words[(r % 20 + (r >> 8) % 20) / 2];
        v.insert(v.end(), w, w + strlen(w));
        // About one word in 97 is followed by eight random digits, which match less well than the
        // words.
        if (r % 97 == 0)
            for (int k = 0; k < 8; k++)
                v.push_back((uint8_t)('0' + Random(&seed) % 10));
    }
    // Cuts the last word short so the result is exactly size bytes. Seed 42 makes every call with
    // the same size give the same data.
    v.resize(size);
    return v;
}

// Huffman code lengths for the counts, at most 15 bits (counts are flattened until they fit).
void CodeLengths(std::vector<uint64_t> counts, uint8_t* lengths) {
    // Builds a Huffman tree by merging the two lightest live nodes until one root is left. Leaves
    // come first, in the order of the used symbols, and each merge appends an internal node. A
    // leaf's code length is the number of parent steps up to the root.
    size_t n = counts.size();
    for (;;) {
        std::vector<uint64_t> weight;
        std::vector<int> parent;
        std::vector<int> live;
        for (size_t i = 0; i < n; i++)
            if (counts[i] > 0) {
                live.push_back((int)weight.size());
                weight.push_back(counts[i]);
                parent.push_back(-1);
            }
        // Unused symbols get length 0. When every count is 0, live is empty, the merge loop does
        // nothing, and the function returns with all lengths 0.
        memset(lengths, 0, n);
        // A lone used symbol would be the root itself, at depth 0, so it is given length 1
        // instead.
        if (live.size() == 1) {
            for (size_t i = 0; i < n; i++)
                if (counts[i] > 0)
                    lengths[i] = 1;
            return;
        }
        while (live.size() > 1) {
            // The two lightest live nodes (quadratic, but alphabets are small).
            size_t a = 0, b = 1;
            if (weight[live[b]] < weight[live[a]])
                std::swap(a, b);
            for (size_t i = 2; i < live.size(); i++) {
                if (weight[live[i]] < weight[live[a]]) {
                    b = a;
                    a = i;
                } else if (weight[live[i]] < weight[live[b]]) {
                    b = i;
                }
            }
            // The new node's index is the current node count. With three leaves, for example, the
            // first merge creates node 3 as the parent of two of them.
            int node = (int)weight.size();
            weight.push_back(weight[live[a]] + weight[live[b]]);
            parent.push_back(-1);
            parent[live[a]] = parent[live[b]] = node;
            int keepA = live[a], keepB = live[b];
            std::vector<int> next;
            for (int x : live)
                if (x != keepA && x != keepB)
                    next.push_back(x);
            next.push_back(node);
            live = next;
        }
        bool fits = true;
        // Leaves were numbered in the same order as the symbols with nonzero counts, so leaf walks
        // alongside i over the used symbols.
        int leaf = 0;
        for (size_t i = 0; i < n; i++) {
            if (counts[i] == 0)
                continue;
            int depth = 0;
            for (int x = leaf; parent[x] >= 0; x = parent[x])
                depth++;
            leaf++;
            // The pass keeps filling in lengths after an overflow. They are thrown away when the
            // counts are flattened and the tree is built again.
            if (depth > 15)
                fits = false;
            lengths[i] = (uint8_t)depth;
        }
        if (fits)
            return;
        // c/2+1 keeps every used count at 1 or more and brings large and small counts closer, so
        // the tree gets shallower. For example, 1000 and 1 become 501 and 1. counts is a copy, so
        // the caller's counts are not changed.
        for (uint64_t& c : counts)
            if (c > 0)
                c = c / 2 + 1;
    }
}

struct Token {
    // A length of 0 marks a literal; otherwise length and value are the match length and distance.
    uint32_t length;  // 0: literal
    uint32_t value;   // literal byte or distance
};

// Greedy matching with a hash of 4 bytes and the last position per hash.
std::vector<Token> Tokenize(const std::vector<uint8_t>& data) {
    std::vector<Token> tokens;
    // 65536 heads indexed by a 16-bit hash, each holding only the latest position seen, with no
    // chains, so each position tries just one candidate.
    std::vector<int64_t> head(1 << 16, -1);
    size_t i = 0;
    while (i < data.size()) {
        uint32_t best = 0, bestDistance = 0;
        if (i + 4 <= data.size()) {
            // Multiplies the four bytes, read as a little-endian 32-bit value, by 2654435761 in
            // 32-bit arithmetic and keeps the top 16 bits, so h is always below 65536.
            uint32_t h = (data[i] | data[i + 1] << 8 | data[i + 2] << 16 | (uint32_t)data[i + 3] << 24) *
                         2654435761u >> 16;
            int64_t cand = head[h];
            head[h] = (int64_t)i;
            // Distances are limited to 0x3FFFFF. A candidate that only shares the hash fails the
            // byte comparison and gives a length below 5.
            if (cand >= 0 && i - (size_t)cand <= 0x3FFFFF) {
                uint32_t len = 0;
                // Matches are capped at 255 bytes and may overlap the bytes being coded. In a long
                // run of one byte the candidate is often i-1, giving distance 1.
                while (i + len < data.size() && len < 255 && data[(size_t)cand + len] == data[i + len])
                    len++;
                // Matches shorter than 5 bytes are coded as literals.
                if (len >= 5) {
                    best = len;
                    bestDistance = (uint32_t)(i - (size_t)cand);
                }
            }
        }
        // Greedy matching: positions inside a taken match are skipped and never entered into head.
        if (best > 0) {
            tokens.push_back({best, bestDistance});
            i += best;
        } else {
            tokens.push_back({0, data[i]});
            i++;
        }
    }
    return tokens;
}

// Packs data in one block with code lengths fitted to its symbols.
std::vector<uint8_t> Pack(const std::vector<uint8_t>& data) {
    std::vector<Token> tokens = Tokenize(data);
    // First pass with uniform codes only to count symbols.
    LzStreamWriter counter;
    counter.UseLengths(UniformLengths().data());
    std::vector<uint64_t> mainCount(MAIN_SYMBOLS, 0), distCount(DISTANCE_SYMBOLS, 0),
        lowCount(LOW_DISTANCE_SYMBOLS, 0);
    // Symbol 256 gets a count of one, so it receives a code length even though no token counts it.
    mainCount[256] = 1;
    for (const Token& t : tokens) {
        if (t.length == 0) {
            mainCount[t.value]++;
            continue;
        }
        // The coded length is one less for distances of 0x2000 or more and one less again from
        // 0x40000. For example, length 10 at distance 0x50000 is coded as 8. The length slot is
        // the highest one whose base is no more than coded-3, and its main symbol is 271+slot.
        uint32_t coded = t.length - (t.value >= 0x2000) - (t.value >= 0x40000);
        int slot = LENGTH_SLOTS - 1;
        while (LENGTH_BASE[slot] > coded - 3)
            slot--;
        mainCount[271 + slot]++;
        // The distance slot is the highest one whose base is no more than distance-1. For slots
        // above 9, the low four bits of the offset within the slot are also counted in the third
        // table.
        int ds = DISTANCE_SLOTS - 1;
        while (DISTANCE_SLOT_TABLE.base[ds] > t.value - 1)
            ds--;
        distCount[ds]++;
        if (ds > 9)
            lowCount[(t.value - 1 - DISTANCE_SLOT_TABLE.base[ds]) & 15]++;
    }
    // One array of code lengths: the main table first, then the distance table, then the
    // low-distance table, each at its own offset.
    std::vector<uint8_t> lengths(TABLE_LENGTHS, 0);
    CodeLengths(mainCount, lengths.data());
    CodeLengths(distCount, lengths.data() + MAIN_SYMBOLS);
    CodeLengths(lowCount, lengths.data() + MAIN_SYMBOLS + DISTANCE_SYMBOLS);
    LzStreamWriter w;
    w.Tables(lengths);
    for (const Token& t : tokens) {
        if (t.length == 0)
            w.Literal((uint8_t)t.value);
        else
            w.Match(t.length, t.value);
    }
    w.EndEntry();
    // The writer's expected output must equal the input, or the speeds measured would be for some
    // other data.
    if (w.expected != data) {
        fprintf(stderr, "generator error\n");
        exit(1);
    }
    return w.Packed();
}

// Decodes every entry in turn, repeating whole passes until at least seconds of wall-clock time
// have passed, so there is always at least one pass. The rate is all decoded bytes over that time,
// in 10^6 bytes per second.
double Measure(const std::vector<std::vector<uint8_t>>& entries, double seconds, uint64_t* bytes) {
    NullIo io;
    LzDecoder decoder(&io);
    // One decoder serves all entries and passes. Only the io window and the output limit are reset
    // for each entry.
    decoder.AttachWindow(nullptr);
    uint64_t total = 0;
    auto start = std::chrono::steady_clock::now();
    double elapsed = 0;
    do {
        for (const std::vector<uint8_t>& e : entries) {
            io.data = e.data();
            io.size = e.size();
            io.pos = 0;
            io.written = 0;
            // INT64_MAX means the limit never stops decoding, so an entry ends where its stream
            // ends. Unpack's result is not checked; written counts whatever came out.
            decoder.outputLimit = INT64_MAX;
            decoder.Unpack(29, false);
            total += io.written;
        }
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < seconds);
    *bytes = total;
    return (double)total / elapsed / 1e6;
}

void Report(const char* name, const std::vector<std::vector<uint8_t>>& entries, double seconds) {
    uint64_t bytes = 0;
    size_t packed = 0;
    for (const auto& e : entries)
        packed += e.size();
    double rate = Measure(entries, seconds, &bytes);
    // The packed count is for one pass over the entries, not for the whole timed loop.
    printf("%-28s %8.1f MB/s   (%zu packed bytes per round)\n", name, rate, packed);
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "";
    // A seconds argument that is not a number gives 0, which still runs one pass per case.
    double seconds = argc > 2 ? atof(argv[2]) : 2.0;

    // Packing is done before Report, so its time is not part of the rate.
    Report("text-like 8 MiB", {Pack(TextLike(8 << 20))}, seconds);
    std::vector<uint8_t> noise(4 << 20);
    uint32_t seed = 7;
    for (uint8_t& b : noise)
        b = (uint8_t)(Random(&seed) >> 11);
    Report("incompressible 4 MiB", {Pack(noise)}, seconds);
    std::vector<uint8_t> runs;
    // Runs of 1000 to 5999 equal bytes. The last run can take the total slightly past 16 MiB.
    while (runs.size() < (16u << 20))
        runs.insert(runs.end(), 1000 + Random(&seed) % 5000, (uint8_t)Random(&seed));
    Report("long runs 16 MiB", {Pack(runs)}, seconds);

    if (!dir.empty()) {
        std::vector<std::vector<uint8_t>> entries;
        std::vector<std::string> fixtures = ListDirectory(dir + "/lz");
        for (const std::string& f : fixtures)
            for (const std::string& name : ListDirectory(dir + "/lz/" + f)) {
                std::vector<uint8_t> file;
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".zep") == 0 &&
                    ReadFile(dir + "/lz/" + f + "/" + name, &file))
                    for (const Entry& e : WalkArchive(file))
                        if (e.method != 0x30 && (e.flags & 0x10) == 0 && (e.flags & 0xE7) == 0)
                            entries.push_back(e.packed);
            }
        if (!entries.empty())
            Report("conformance lz entries", entries, seconds);
    }
    return 0;
}
