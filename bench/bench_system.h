// The parts of zep_bench besides whole-corpus codecs: AES-128-CBC decryption and key derivation
// against OpenSSL, CRC-32 against zlib, and extraction of many small files against tar.
#pragma once
#include <string>

void BenchCrypt(double scale);
void BenchCrc(double scale);
// corpora: the folder bench/corpora.sh filled; zep: the tool to run; work: scratch folder.
void BenchExtraction(const std::string& corpora, const std::string& zep, const std::string& work);
