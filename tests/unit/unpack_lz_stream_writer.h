// Test helper: writes LZ packed streams symbol by symbol (bit writer, canonical codes, table
// headers) and keeps, next to the bits, the bytes a correct decoder must produce from them.
// Also an UnpackIo over vectors that can hand out packed data in small pieces.
#pragma once
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "unpack/lz_constants.h"
#include "unpack/lz_decoder.h"
#include "unpack/unpack_io.h"

namespace lztest {

class BitWriter {
public:
    // Appends the low count bits of value (count <= 24), most significant first.
    void Put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0;) {
            int used = (int)(bitCount % 8);
            if (used == 0)
                bytes.push_back(0);
            int take = 8 - used < i + 1 ? 8 - used : i + 1;
            uint32_t chunk = (value >> (i + 1 - take)) & ((1u << take) - 1);
            bytes.back() |= (uint8_t)(chunk << (8 - used - take));
            bitCount += (size_t)take;
            i -= take;
        }
    }
    void AlignToByte() {
        while (bitCount % 8 != 0)
            Put(0, 1);
    }
    std::vector<uint8_t> bytes;
    size_t bitCount = 0;
};

// Canonical code of an alphabet: codes of one length are consecutive, in symbol order, and
// each length starts where the shorter ones left off, doubled.
struct CanonicalCode {
    void Build(const uint8_t* lengths, int count) {
        uint32_t lengthCount[16] = {0};
        for (int i = 0; i < count; i++)
            lengthCount[lengths[i] & 15]++;
        lengthCount[0] = 0;
        uint32_t next[16] = {0};
        uint32_t n = 0;
        for (int L = 1; L < 16; L++) {
            next[L] = n;
            n = 2 * (n + lengthCount[L]);
        }
        code.assign(count, 0);
        length.assign(count, 0);
        for (int i = 0; i < count; i++) {
            int L = lengths[i] & 15;
            length[i] = (uint8_t)L;
            if (L != 0)
                code[i] = next[L]++;
        }
    }
    void Write(BitWriter& w, uint32_t symbol) const {
        if (symbol >= length.size() || length[symbol] == 0)
            abort();  // the test asked for a symbol its table cannot code
        w.Put(code[symbol], length[symbol]);
    }
    std::vector<uint32_t> code;
    std::vector<uint8_t> length;
};

// Lengths under which every symbol of every alphabet can be written.
inline std::vector<uint8_t> UniformLengths() {
    std::vector<uint8_t> v;
    v.insert(v.end(), MAIN_SYMBOLS, 9);
    v.insert(v.end(), DISTANCE_SYMBOLS, 6);
    v.insert(v.end(), LOW_DISTANCE_SYMBOLS, 5);
    v.insert(v.end(), REPEAT_LENGTH_SYMBOLS, 5);
    return v;
}

class LzStreamWriter {
public:
    LzStreamWriter() { memset(previous, 0, sizeof(previous)); }

    // The 20-entry list of the length code, with the nibble escapes of 15 and zero runs.
    void WriteLengthCodeList(const uint8_t* bitLength) {
        for (int i = 0; i < LENGTH_CODE_SYMBOLS;) {
            if (bitLength[i] == 15) {
                bits.Put(15, 4);
                bits.Put(0, 4);
                i++;
                continue;
            }
            int run = 0;
            while (i + run < LENGTH_CODE_SYMBOLS && bitLength[i + run] == 0 && run < 17)
                run++;
            if (run >= 3) {
                bits.Put(15, 4);
                bits.Put((uint32_t)(run - 2), 4);
                i += run;
            } else {
                bits.Put(bitLength[i], 4);
                i++;
            }
        }
    }

    // A table header with the given 404 lengths: every length as a delta code, all 20 length
    // codes 5 bits long. delta: lengths are sent against the previous tables.
    void Tables(const std::vector<uint8_t>& lengths, bool delta = false) {
        bits.AlignToByte();
        bits.Put(0, 1);
        bits.Put(delta ? 1 : 0, 1);
        if (!delta)
            memset(previous, 0, sizeof(previous));
        uint8_t bitLength[LENGTH_CODE_SYMBOLS];
        memset(bitLength, 5, sizeof(bitLength));
        WriteLengthCodeList(bitLength);
        lengthCode.Build(bitLength, LENGTH_CODE_SYMBOLS);
        for (int i = 0; i < TABLE_LENGTHS; i++)
            lengthCode.Write(bits, (uint32_t)((lengths[i] - previous[i]) & 15));
        UseLengths(lengths.data());
    }

    // Sets the codes for the given lengths (what the decoder builds after a table header).
    void UseLengths(const uint8_t* lengths) {
        memcpy(previous, lengths, sizeof(previous));
        mainCode.Build(lengths, MAIN_SYMBOLS);
        distanceCode.Build(lengths + MAIN_SYMBOLS, DISTANCE_SYMBOLS);
        lowCode.Build(lengths + MAIN_SYMBOLS + DISTANCE_SYMBOLS, LOW_DISTANCE_SYMBOLS);
        repeatCode.Build(lengths + MAIN_SYMBOLS + DISTANCE_SYMBOLS + LOW_DISTANCE_SYMBOLS,
                         REPEAT_LENGTH_SYMBOLS);
        lowRepeats = 0;
        prevLow = 0;
    }

    void Literal(uint8_t b) {
        mainCode.Write(bits, b);
        expected.push_back(b);
    }
    void Literals(const char* text) {
        while (*text)
            Literal((uint8_t)*text++);
    }

    // Symbols 271-298: the length as the decoder will see it after its adjustment for long
    // distances. useLowRepeat: send the low distance bits as "repeat the previous" (16).
    void Match(uint32_t length, uint32_t distance, bool useLowRepeat = false) {
        uint32_t coded = length - (distance >= 0x2000) - (distance >= 0x40000);
        WriteLengthSlot(coded - 3, 271);
        uint32_t d = distance - 1;
        int ds = DISTANCE_SLOTS - 1;
        while (DISTANCE_SLOT_TABLE.base[ds] > d)
            ds--;
        distanceCode.Write(bits, (uint32_t)ds);
        uint32_t extra = d - DISTANCE_SLOT_TABLE.base[ds];
        uint32_t b = DISTANCE_SLOT_TABLE.bits[ds];
        if (ds <= 9) {
            if (b > 0)
                bits.Put(extra, (int)b);
        } else {
            if (b > 4)
                bits.Put(extra >> 4, (int)b - 4);
            if (lowRepeats > 0) {
                // The decoder supplies the low bits itself.
                if ((extra & 15) != prevLow)
                    abort();
                lowRepeats--;
            } else if (useLowRepeat) {
                if ((extra & 15) != prevLow)
                    abort();
                lowCode.Write(bits, 16);
                lowRepeats = 15;
            } else {
                lowCode.Write(bits, extra & 15);
                prevLow = extra & 15;
            }
        }
        PushDistance(distance);
        Copy(length, distance);
    }
    // Symbols 263-270: length 2 at a distance up to 256.
    void ShortMatch(uint32_t distance) {
        uint32_t d = distance - 1;
        int k = SHORT_DISTANCE_SLOTS - 1;
        while (SHORT_DISTANCE_BASE[k] > d)
            k--;
        mainCode.Write(bits, 263 + (uint32_t)k);
        bits.Put(d - SHORT_DISTANCE_BASE[k], SHORT_DISTANCE_BITS[k]);
        PushDistance(distance);
        lastLength = 2;
        Copy(2, distance);
    }
    // Symbol 258.
    void RepeatLast() {
        mainCode.Write(bits, 258);
        if (lastLength != 0)
            Copy(lastLength, lastDistance);
    }
    // Symbols 259-262: old distance k with a new length (2..257), never adjusted.
    void RepeatOld(int k, uint32_t length) {
        mainCode.Write(bits, 259 + (uint32_t)k);
        uint32_t distance = oldDistances[k];
        for (; k > 0; k--)
            oldDistances[k] = oldDistances[k - 1];
        oldDistances[0] = distance;
        uint32_t l = length - 2;
        if (l > 255)
            abort();
        int slot = LENGTH_SLOTS - 1;
        while (LENGTH_BASE[slot] > l)
            slot--;
        repeatCode.Write(bits, (uint32_t)slot);
        if (LENGTH_BITS[slot] > 0)
            bits.Put(l - LENGTH_BASE[slot], LENGTH_BITS[slot]);
        lastDistance = distance;
        lastLength = length;
        Copy(length, distance);
    }
    // Symbol 256 with bits 00 (next solid entry keeps the tables) or 01 (it reads new ones).
    void EndEntry(bool nextNeedsTables = false) {
        mainCode.Write(bits, 256);
        bits.Put(nextNeedsTables ? 1 : 0, 2);
    }
    // Symbol 256 with bit 1: a new table header follows at once.
    void NewTables(const std::vector<uint8_t>& lengths, bool delta = false) {
        mainCode.Write(bits, 256);
        bits.Put(1, 1);
        Tables(lengths, delta);
    }
    // Symbol 257 and the record framing around body bytes.
    void FilterRecord(uint8_t flags, const std::vector<uint8_t>& body) {
        mainCode.Write(bits, 257);
        size_t n = body.size();
        if (n <= 6) {
            bits.Put((flags & ~7u) | (uint32_t)(n - 1), 8);
        } else if (n <= 262) {
            bits.Put((flags & ~7u) | 6, 8);
            bits.Put((uint32_t)(n - 7), 8);
        } else {
            bits.Put((flags & ~7u) | 7, 8);
            bits.Put((uint32_t)n, 16);
        }
        for (uint8_t b : body)
            bits.Put(b, 8);
    }

    // The packed bytes, with some zero padding as a real stream's next bytes would give.
    std::vector<uint8_t> Packed(size_t padding = 0) const {
        std::vector<uint8_t> v = bits.bytes;
        v.insert(v.end(), padding, 0);
        return v;
    }

    BitWriter bits;
    std::vector<uint8_t> expected;
    uint32_t oldDistances[4] = {0, 0, 0, 0};
    uint32_t lastDistance = 0;
    uint32_t lastLength = 0;
    CanonicalCode mainCode, distanceCode, lowCode, repeatCode, lengthCode;

private:
    void WriteLengthSlot(uint32_t l, uint32_t firstSymbol) {
        if (l > 255)
            abort();  // no length slot codes it
        int slot = LENGTH_SLOTS - 1;
        while (LENGTH_BASE[slot] > l)
            slot--;
        mainCode.Write(bits, firstSymbol + (uint32_t)slot);
        if (LENGTH_BITS[slot] > 0)
            bits.Put(l - LENGTH_BASE[slot], LENGTH_BITS[slot]);
    }
    void PushDistance(uint32_t distance) {
        oldDistances[3] = oldDistances[2];
        oldDistances[2] = oldDistances[1];
        oldDistances[1] = oldDistances[0];
        oldDistances[0] = distance;
        lastDistance = distance;
    }
    void Copy(uint32_t length, uint32_t distance) {
        lastLength = length;
        for (uint32_t i = 0; i < length; i++) {
            size_t n = expected.size();
            expected.push_back(distance <= n ? expected[n - distance] : 0xEE);
        }
    }

    uint8_t previous[TABLE_LENGTHS];
    int lowRepeats = 0;
    uint32_t prevLow = 0;
};

// Packed data per entry, handed out at most maxChunk bytes per read; output collected per
// entry. failAt: after this many packed bytes of an entry, reads fail with -1.
class VectorIo : public UnpackIo {
public:
    int32_t ReadPacked(uint8_t* buffer, int32_t count) override {
        reads++;
        if (failAt >= 0 && pos >= (size_t)failAt)
            return -1;
        size_t n = count < 0 ? 0 : (size_t)count;
        if (n > maxChunk)
            n = maxChunk;
        if (n > packed.size() - pos)
            n = packed.size() - pos;
        if (n > 0)
            memcpy(buffer, packed.data() + pos, n);
        pos += n;
        return (int32_t)n;
    }
    void WriteUnpacked(const uint8_t* data, size_t count) override {
        writes++;
        out.insert(out.end(), data, data + count);
        if (count > 0)
            writeEnds.push_back(out.size());
    }
    void StartEntry(const std::vector<uint8_t>& data) {
        packed = data;
        pos = 0;
        out.clear();
        writeEnds.clear();
    }
    std::vector<uint8_t> packed;
    size_t pos = 0;
    size_t maxChunk = (size_t)-1;
    long failAt = -1;
    std::vector<uint8_t> out;
    int reads = 0;
    int writes = 0;
    // out.size() after each write that delivered bytes.
    std::vector<size_t> writeEnds;
};

// Decodes one entry of a fresh decoder.
inline std::vector<uint8_t> DecodeOne(const std::vector<uint8_t>& packed, int64_t limit,
                                      size_t maxChunk = (size_t)-1) {
    VectorIo io;
    io.maxChunk = maxChunk;
    io.StartEntry(packed);
    LzDecoder decoder(&io);
    decoder.AttachWindow(nullptr);
    decoder.outputLimit = limit;
    decoder.Unpack(29, false);
    return io.out;
}

}  // namespace lztest
