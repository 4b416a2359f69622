// Small helpers shared by the parts of zep_bench: a clock, whole-file reading, best-of-N timing
// and the rows of the printed table.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

double NowSeconds();
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* data);

// Runs work (which returns false on a failure) `runs` times and until minSeconds have passed,
// but stops after the first run that ends beyond 5 s (slow coders on big corpora); returns the
// fastest run in seconds, or -1 when a run failed.
template <class Work>
double BestTime(Work work, int runs = 3, double minSeconds = 0.5) {
    double best = -1, start = NowSeconds();
    for (int i = 0; i < runs || NowSeconds() - start < minSeconds; i++) {
        if (i > 0 && NowSeconds() - start > 5.0)
            break;
        double t0 = NowSeconds();
        if (!work())
            return -1;
        double t = NowSeconds() - t0;
        if (best < 0 || t < best)
            best = t;
        if (i >= 50)
            break;
    }
    return best;
}

inline double MegabytesPerSecond(uint64_t bytes, double seconds) {
    return seconds > 0 ? (double)bytes / 1e6 / seconds : 0;
}

// One printed row: a label, then columns already formatted; "n/a" rows carry a reason.
void PrintHeader(const char* title, const char* columns);
void PrintRow(const char* label, const std::string& columns);
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
