// Test helpers for the archive layer: building small archives block by block (with correct
// or deliberately wrong header CRCs), writing them to temporary files, and a front end that
// records what the core reports.
#pragma once
#include <unistd.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/format.h"
#include "crypt/aes.h"
#include "crypt/key_setup.h"
#include "platform/crc32.h"
#include "run/error_reporter.h"
#include "run/front_end.h"
#include "run/run_state.h"

namespace archive_test {

typedef std::vector<uint8_t> Bytes;

inline void Put16(Bytes& b, uint32_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
inline void Append(Bytes& b, const Bytes& more) {
    b.reserve(b.size() + more.size());
    for (uint8_t x : more)
        b.push_back(x);
}
inline Bytes Text(const char* s) {
    return Bytes(s, s + strlen(s));
}
inline uint16_t HeaderCrcOf(const uint8_t* header, size_t end) {
    return (uint16_t)(Crc32Of(header + 2, end - 2) & 0xFFFF);
}
inline void SetHeaderCrc(Bytes& header, size_t crcEnd) {
    uint16_t crc = HeaderCrcOf(header.data(), crcEnd);
    header[0] = (uint8_t)crc;
    header[1] = (uint8_t)(crc >> 8);
}

inline Bytes Marker() {
    return Bytes(MarkerBytes(), MarkerBytes() + MARKER_SIZE);
}

// A block whose header is the 7 common bytes plus body; headSize counts exactly that unless
// forced, and the CRC is made to match.
inline Bytes Block(uint8_t type, uint16_t flags, const Bytes& body, int forcedHeadSize = -1) {
    Bytes b = {0, 0, type};
    Put16(b, flags);
    Put16(b, forcedHeadSize >= 0 ? (uint32_t)forcedHeadSize : (uint32_t)(7 + body.size()));
    Append(b, body);
    SetHeaderCrc(b, b.size());
    return b;
}

inline Bytes MainBlock(uint16_t flags = 0, int encryptionVersion = -1) {
    Bytes body(6, 0);
    if (encryptionVersion >= 0) {
        flags |= MAIN_HAS_ENCRYPTION_VERSION;
        body.push_back((uint8_t)encryptionVersion);
    }
    return Block(MAIN_BLOCK, flags, body);
}

inline Bytes EndBlock(uint16_t flags = 0) {
    Bytes body;
    if (flags & END_HAS_DATA_CRC)
        Put32(body, 0);
    if (flags & END_HAS_VOLUME_NUMBER)
        Put16(body, 0);
    return Block(END_BLOCK, flags, body);
}

// A file or sub-block entry; sizes and CRC follow the data unless set explicitly.
const int64_t AUTO = INT64_MIN;
struct Entry {
    uint8_t type = FILE_BLOCK;
    uint16_t flags = 0;
    Bytes name = Text("a.txt");
    Bytes data;
    int64_t packSize = AUTO;  // AUTO: data.size()
    int64_t unpSize = AUTO;   // AUTO: data.size()
    int64_t dataCrc = AUTO;   // AUTO: CRC-32 of data
    uint8_t hostSystem = HOST_WIN32;
    uint32_t dosTime = 0x5A8C6A31;  // 2025-04-12 13:17:34
    uint8_t unpackVersion = 29;
    uint8_t method = METHOD_STORE;
    uint32_t attributes = ATTRIBUTE_ARCHIVE;
    Bytes subData;
    Bytes salt;       // with ENTRY_HAS_SALT
    Bytes extTime;    // the bytes after the salt, with ENTRY_EXT_TIME
    bool breakCrc = false;

    // The header alone.
    Bytes Header() const {
        uint64_t pack = packSize != AUTO ? (uint64_t)packSize : data.size();
        uint64_t unp = unpSize != AUTO ? (uint64_t)unpSize : data.size();
        Bytes body;
        Put32(body, (uint32_t)pack);
        Put32(body, (uint32_t)unp);
        body.push_back(hostSystem);
        Put32(body, dataCrc != AUTO ? (uint32_t)dataCrc : Crc32Of(data.data(), data.size()));
        Put32(body, dosTime);
        body.push_back(unpackVersion);
        body.push_back(method);
        Put16(body, (uint32_t)name.size());
        Put32(body, attributes);
        if (flags & ENTRY_HIGH_SIZES) {
            Put32(body, (uint32_t)(pack >> 32));
            Put32(body, (uint32_t)(unp >> 32));
        }
        Append(body, name);
        Append(body, subData);
        Append(body, salt);
        Append(body, extTime);
        Bytes h = Block(type, flags, body);
        if (breakCrc)
            h[0] ^= 0x55;
        return h;
    }
    Bytes All() const {
        Bytes b = Header();
        Append(b, data);
        return b;
    }
};

inline Bytes StoredFile(const char* name, const char* content) {
    Entry e;
    e.name = Text(name);
    e.data = Text(content);
    return e.All();
}

inline Bytes SubBlock(const char* name, const Bytes& data, uint32_t subFlags = 0) {
    Entry e;
    e.type = SUB_BLOCK;
    e.name = Text(name);
    e.data = data;
    e.attributes = subFlags;
    return e.All();
}

// Encrypts a header the way archives with encrypted headers store it: salt, then the header
// padded with zeros to whole 16-byte units and encrypted.
inline Bytes EncryptedHeader(const Bytes& header, const char* password, const uint8_t* salt,
                             bool keepHashInput) {
    Bytes padded = header;
    while (padded.size() % 16 != 0)
        padded.push_back(0);
    BlockEncryptor encryptor;
    SetPasswordEncryptKey(encryptor, password, salt, keepHashInput);
    EncryptBlocks(encryptor, padded.data(), (int32_t)padded.size());
    Bytes out(salt, salt + 8);
    Append(out, padded);
    return out;
}

// A file in the test's temporary folder, removed when the object goes.
class TempArchive {
public:
    explicit TempArchive(const Bytes& bytes, const char* suffix = ".zep") {
        static int counter = 0;
        path = testing::TempDir() + "archive_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + suffix;
        FILE* f = fopen(path.c_str(), "wb");
        if (f != nullptr) {
            if (!bytes.empty())
                fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
    }
    ~TempArchive() { remove(path.c_str()); }
    const char* Path() const { return path.c_str(); }

private:
    std::string path;
};

// Records error lines and answers the password question from a preset text.
class RecordingFrontEnd : public FrontEnd {
public:
    void LogLine(bool isError, const char* text) override {
        (isError ? errors : infos).push_back(text);
    }
    void ShowProgress(int percent) override { progress.push_back(percent); }
    void PumpOneMessage() override {}
    bool AskPassword(int kind, const char*, char* answer, int capacity) override {
        passwordQuestions++;
        lastPasswordKind = kind;
        if (password.empty())
            return false;
        snprintf(answer, (size_t)capacity, "%s", password.c_str());
        return true;
    }
    bool AskNextVolume(char*, int) override { return false; }
    char AskReplace(char*, int, uint32_t, uint32_t) override { return 'N'; }
    bool ConfirmWriteRetry(const char*) override { return false; }
    void ShowMessage(const char*, const char*) override {}
    void FinishFatal() override {}

    std::vector<std::string> errors;
    std::vector<std::string> infos;
    std::vector<int> progress;
    std::string password;
    int passwordQuestions = 0;
    int lastPasswordKind = 0;
};

// Every test starts with a clean exit code, no stop request and a recording front end.
class ArchiveTest : public testing::Test {
protected:
    void SetUp() override {
        BuildCrc32Table();
        gRun.exitCode = EXITCODE_DONE;
        gRun.cancelState = CANCEL_NONE;
        // A typed password is kept for the rest of a run; every test is a run of its own.
        memset(gRun.passwordArg, 0, sizeof gRun.passwordArg);
        memset(gRun.enteredPassword, 0, sizeof gRun.enteredPassword);
        SetFrontEnd(&frontEnd);
    }
    void TearDown() override { SetFrontEnd(nullptr); }

    RecordingFrontEnd frontEnd;
};

}  // namespace archive_test
