// The --exclude patterns of zep create. A pattern without a separator is matched against
// the name of every file and folder ("*.o", "build"); one with a separator against the whole
// stored path ("docs/*.tmp", "/build": a leading '/' only anchors). '*' matches within one
// part, "**" across parts, '?' one character. Case-sensitive; '/' and '\' are the same.
#pragma once
#include <string>
#include <vector>

bool GlobMatch(const std::string& pattern, const std::string& text);

class ExcludeList {
public:
    void Add(const std::string& pattern);
    bool Empty() const { return patterns.empty(); }
    // storedPath uses '\' between its parts; name is its last part.
    bool Excludes(const std::string& storedPath) const;

private:
    struct Pattern {
        std::string text;
        bool wholePath;
    };
    std::vector<Pattern> patterns;
};
