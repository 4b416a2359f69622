// The single updating progress line of zep create: percentage and current name, redrawn in
// place on stderr at most ten times a second, and only when stderr is a terminal.
#pragma once
#include <stdint.h>

#include <string>

class ProgressLine {
public:
    explicit ProgressLine(bool enabled) : enabled(enabled) {}
    ~ProgressLine() { Clear(); }
    void Update(uint64_t done, uint64_t total, const std::string& name);
    // Erases the line, so that messages and the shell prompt start on a clean line.
    void Clear();

private:
    bool enabled;
    bool started = false;
    uint32_t lastTick = 0;
    size_t lastWidth = 0;
};
