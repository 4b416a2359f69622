// Filter records in LZ streams: record fields, program reuse and lengths, results that replace
// or shorten their block, chained filters, blocks across the window's end or beyond the next
// flush, user data kept between runs, and records that must stop the entry.
#include <gtest/gtest.h>

#include "unit/unpack_lz_stream_writer.h"

using namespace lztest;

namespace {

void PutVarNumber(BitWriter& w, uint32_t v) {
    if (v < 16) {
        w.Put(0, 2);
        w.Put(v, 4);
    } else if (v < 256) {
        w.Put(1, 2);
        w.Put(v, 8);
    } else if (v < 65536) {
        w.Put(2, 2);
        w.Put(v, 16);
    } else {
        w.Put(3, 2);
        w.Put(v >> 16, 16);
        w.Put(v & 0xFFFF, 16);
    }
}

// Filter machine code made of moves to and from absolute addresses.
struct Program {
    Program() { w.Put(0, 1); }  // no constant data
    Program& MoveByte(uint32_t address, uint8_t value) {
        w.Put(0, 4);  // move
        w.Put(1, 1);  // byte mode
        Absolute(address);
        w.Put(0, 2);
        w.Put(value, 8);
        return *this;
    }
    Program& MoveWord(uint32_t address, uint32_t value) {
        w.Put(0, 4);
        w.Put(0, 1);
        Absolute(address);
        w.Put(0, 2);
        PutVarNumber(w, value);
        return *this;
    }
    Program& CopyByte(uint32_t to, uint32_t from) {
        w.Put(0, 4);
        w.Put(1, 1);
        Absolute(to);
        Absolute(from);
        return *this;
    }
    std::vector<uint8_t> Code() const {
        // The first byte is the XOR of the rest.
        uint8_t check = 0;
        for (uint8_t b : w.bytes)
            check ^= b;
        std::vector<uint8_t> code;
        code.reserve(w.bytes.size() + 1);
        code.push_back(check);
        for (uint8_t b : w.bytes)
            code.push_back(b);
        return code;
    }
    void Absolute(uint32_t address) {
        w.Put(7, 4);
        PutVarNumber(w, address);
    }
    BitWriter w;
};

const uint32_t RESULT_SIZE = 0x3C01C;
const uint32_t KEEP_SIZE = 0x3C030;
const uint32_t USER_DATA = 0x3C040;

struct Record {
    int number = -1;          // filter number to send (0x80), or -1 for the last one
    uint32_t offset = 0;      // block start after the current decode position
    bool add258 = false;      // 0x40
    int64_t length = -1;      // 0x20, or -1 for the number's last length
    std::vector<uint8_t> code;  // for a record that defines its program
    std::vector<uint8_t> userData;
    bool sendUserData = false;  // 0x08
};

void WriteRecord(LzStreamWriter& s, const Record& r) {
    BitWriter body;
    uint8_t flags = 0;
    if (r.number >= 0) {
        flags |= 0x80;
        PutVarNumber(body, (uint32_t)r.number + 1);
    }
    PutVarNumber(body, r.offset);
    if (r.add258)
        flags |= 0x40;
    if (r.length >= 0) {
        flags |= 0x20;
        PutVarNumber(body, (uint32_t)r.length);
    }
    if (!r.code.empty()) {
        PutVarNumber(body, (uint32_t)r.code.size());
        for (uint8_t b : r.code)
            body.Put(b, 8);
    }
    if (r.sendUserData) {
        flags |= 0x08;
        PutVarNumber(body, (uint32_t)r.userData.size());
        for (uint8_t b : r.userData)
            body.Put(b, 8);
    }
    s.FilterRecord(flags, body.bytes);
}

uint32_t Random(uint32_t* state) {
    *state ^= *state << 13;
    *state ^= *state >> 17;
    *state ^= *state << 5;
    return *state;
}

void RandomLiterals(LzStreamWriter& w, size_t count, uint32_t seed) {
    for (size_t i = 0; i < count; i++)
        w.Literal((uint8_t)(Random(&seed) >> 9));
}

LzStreamWriter Start() {
    LzStreamWriter w;
    w.Tables(UniformLengths());
    return w;
}

TEST(FilterRecords, ResultReplacesTheBlock) {
    LzStreamWriter w = Start();
    RandomLiterals(w, 100, 1);
    Record a;
    a.number = 0;
    a.offset = 10;
    a.length = 20;
    a.code = Program().MoveByte(0, 'X').MoveByte(19, 'Y').Code();
    WriteRecord(w, a);
    RandomLiterals(w, 100, 2);
    Record again;  // same program, last length, block 258 + 5 ahead
    again.offset = 5;
    again.add258 = true;
    WriteRecord(w, again);
    RandomLiterals(w, 400, 3);
    w.EndEntry();
    std::vector<uint8_t> want = w.expected;
    want[110] = 'X';
    want[129] = 'Y';
    want[200 + 263] = 'X';
    want[200 + 263 + 19] = 'Y';
    EXPECT_EQ(DecodeOne(w.Packed(), 1 << 20), want);
}

// A program's result may be shorter than its block; a second record for the same block whose
// length is that result's size runs on it, and only its result is written.
TEST(FilterRecords, ShorterResultsAndChains) {
    LzStreamWriter w = Start();
    RandomLiterals(w, 50, 4);
    Record cut;
    cut.number = 0;
    cut.offset = 0;
    cut.length = 40;
    cut.code = Program().MoveWord(RESULT_SIZE, 30).MoveByte(0, 'A').Code();
    WriteRecord(w, cut);
    Record chained;
    chained.number = 1;
    chained.offset = 0;
    chained.length = 30;
    chained.code = Program().MoveWord(RESULT_SIZE, 25).MoveByte(1, 'B').Code();
    WriteRecord(w, chained);
    RandomLiterals(w, 100, 5);
    w.EndEntry();
    std::vector<uint8_t> want(w.expected.begin(), w.expected.begin() + 50);
    want.insert(want.end(), w.expected.begin() + 50, w.expected.begin() + 75);
    want[50] = 'A';
    want[51] = 'B';
    want.insert(want.end(), w.expected.begin() + 90, w.expected.end());
    EXPECT_EQ(DecodeOne(w.Packed(), 1 << 20), want);
}

// A record without a length reuses its number's last one; the record that defines a program
// without a length gets 0, an empty block.
TEST(FilterRecords, LastLengthPerFilterNumber) {
    LzStreamWriter w = Start();
    RandomLiterals(w, 30, 6);
    Record empty;
    empty.number = 0;
    empty.offset = 3;
    empty.code = Program().MoveByte(0, 'E').Code();
    WriteRecord(w, empty);
    Record sized;
    sized.number = 1;
    sized.offset = 5;
    sized.length = 4;
    sized.code = Program().MoveByte(3, 'S').Code();
    WriteRecord(w, sized);
    RandomLiterals(w, 30, 7);
    Record reuse;
    reuse.number = 1;
    reuse.offset = 2;
    WriteRecord(w, reuse);
    RandomLiterals(w, 30, 8);
    w.EndEntry();
    std::vector<uint8_t> want = w.expected;
    want.erase(want.begin() + 33, want.begin() + 33);  // the empty block adds nothing
    want[35 + 3] = 'S';
    want[60 + 2 + 3] = 'S';
    EXPECT_EQ(DecodeOne(w.Packed(), 1 << 20), want);
}

// User data a run asks to keep reaches the next run of the same program, even over user data
// sent with that run's record.
TEST(FilterRecords, UserDataKeptBetweenRuns) {
    LzStreamWriter w = Start();
    RandomLiterals(w, 20, 9);
    Record first;
    first.number = 0;
    first.offset = 0;
    first.length = 8;
    first.code = Program()
                     .CopyByte(0, USER_DATA)
                     .MoveByte(USER_DATA, 'K')
                     .MoveWord(KEEP_SIZE, 1)
                     .Code();
    first.sendUserData = true;
    first.userData = {'U'};
    WriteRecord(w, first);
    RandomLiterals(w, 20, 10);
    Record second;
    second.offset = 0;
    second.sendUserData = true;
    second.userData = {'Z'};
    WriteRecord(w, second);
    RandomLiterals(w, 20, 11);
    w.EndEntry();
    std::vector<uint8_t> want = w.expected;
    want[20] = 'U';
    want[40] = 'K';
    EXPECT_EQ(DecodeOne(w.Packed(), 1 << 20), want);
}

// A block that runs over the window's end reaches its program as one piece; a block that the
// first flush would not yet reach is left for a later flush.
TEST(FilterRecords, BlocksAcrossTheWindowEndAndTheNextFlush) {
    LzStreamWriter w = Start();
    RandomLiterals(w, 1000, 12);
    while (w.expected.size() < WINDOW_SIZE - 300 - 258)
        w.Match(258, 1000);
    while (w.expected.size() < WINDOW_SIZE - 300)
        w.Literal('.');
    // Both announced 300 bytes before the window's end, in block order.
    Record across;  // block from 100 bytes before the end to 28 after it
    across.number = 0;
    across.offset = 200;
    across.length = 128;
    across.code = Program().MoveByte(99, 'W').MoveByte(100, 'Z').Code();
    WriteRecord(w, across);
    Record late;  // block past the end, in the part the first flush must leave alone
    late.number = 1;
    late.offset = 400;
    late.length = 16;
    late.code = Program().MoveByte(0, 'L').MoveByte(15, 'M').Code();
    WriteRecord(w, late);
    RandomLiterals(w, 2000, 14);
    w.EndEntry();
    std::vector<uint8_t> want = w.expected;
    size_t lateStart = WINDOW_SIZE - 300 + 400;
    want[lateStart] = 'L';
    want[lateStart + 15] = 'M';
    want[WINDOW_SIZE - 1] = 'W';
    want[WINDOW_SIZE] = 'Z';
    std::vector<uint8_t> got = DecodeOne(w.Packed(), 1 << 30);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
        if (got[i] != want[i]) {
            ADD_FAILURE() << "first difference at " << i;
            break;
        }
}

// Filter number 0 discards every earlier program.
TEST(FilterRecords, NumberZeroStartsAfresh) {
    VectorIo io;
    LzDecoder decoder(&io);
    decoder.AttachWindow(nullptr);
    LzStreamWriter w = Start();
    RandomLiterals(w, 40, 15);
    for (int n = 0; n < 3; n++) {
        Record r;
        r.number = n;
        r.offset = 0;
        r.length = 4;
        r.code = Program().MoveByte(0, (uint8_t)('0' + n)).Code();
        WriteRecord(w, r);
        RandomLiterals(w, 10, 16);
    }
    WriteRecord(w, Record());  // reuses program 2
    RandomLiterals(w, 10, 17);
    w.EndEntry(true);  // the next entry brings its own tables
    io.StartEntry(w.Packed());
    decoder.outputLimit = 1000;
    decoder.Unpack(29, false);
    EXPECT_EQ(decoder.filters.programs.count, 3);

    LzStreamWriter w2 = Start();
    RandomLiterals(w2, 10, 18);
    Record zero;
    BitWriter body;  // flags 0x80 with the number 0: clear, then define program 0 anew
    PutVarNumber(body, 0);
    PutVarNumber(body, 0);
    PutVarNumber(body, 4);
    std::vector<uint8_t> code = Program().MoveByte(0, 'N').Code();
    PutVarNumber(body, (uint32_t)code.size());
    for (uint8_t b : code)
        body.Put(b, 8);
    w2.FilterRecord(0x80 | 0x20, body.bytes);
    RandomLiterals(w2, 10, 19);
    w2.EndEntry();
    io.StartEntry(w2.Packed());
    decoder.Unpack(29, true);
    EXPECT_EQ(decoder.filters.programs.count, 1);
    std::vector<uint8_t> want(w2.expected.begin(), w2.expected.end());
    want[10] = 'N';
    EXPECT_EQ(io.out, want);
}

// Records that cannot be valid stop the entry; what was decoded before them is written.
TEST(FilterRecords, BadRecordsEndTheEntry) {
    struct Case {
        const char* name;
        Record record;
    };
    std::vector<Case> cases;
    Record unknown;  // number 5 with no programs defined
    unknown.number = 5;
    cases.push_back({"unknown number", unknown});
    Record noCode;  // a new program of size 0
    noCode.number = 0;
    noCode.length = 4;
    cases.push_back({"empty program", noCode});
    Record bigData;
    bigData.number = 0;
    bigData.code = Program().MoveByte(0, 1).Code();
    bigData.sendUserData = true;
    bigData.userData.assign(0x1FC1, 7);
    cases.push_back({"user data too large", bigData});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LzStreamWriter w = Start();
        RandomLiterals(w, 25, 20);
        std::vector<uint8_t> before = w.expected;
        if (c.record.number == 0 && c.record.code.empty()) {
            BitWriter body;
            PutVarNumber(body, 1);
            PutVarNumber(body, 0);
            PutVarNumber(body, 4);
            PutVarNumber(body, 0);  // program size 0
            w.FilterRecord(0x80 | 0x20, body.bytes);
        } else {
            WriteRecord(w, c.record);
        }
        RandomLiterals(w, 25, 21);
        w.EndEntry();
        EXPECT_EQ(DecodeOne(w.Packed(), 1 << 20), before);
    }
}

// Program numbers run up to 1,024; a record defining number 1,025 stops the entry.
TEST(FilterRecords, AtMost1025Programs) {
    LzStreamWriter w = Start();
    RandomLiterals(w, 10, 22);
    std::vector<uint8_t> code = Program().MoveByte(0, 'P').Code();
    for (int n = 0; n <= 1025; n++) {
        Record r;
        r.number = n;
        r.offset = 1000000;  // beyond everything decoded: never runs
        r.length = 1;
        r.code = code;
        WriteRecord(w, r);
        if (n == 1024)
            RandomLiterals(w, 10, 23);
    }
    RandomLiterals(w, 10, 24);
    w.EndEntry();
    std::vector<uint8_t> want(w.expected.begin(), w.expected.begin() + 20);
    EXPECT_EQ(DecodeOne(w.Packed(), 1 << 20), want);
}

}  // namespace
