// Glob matching for --exclude, by dynamic programming so that patterns with many stars stay
// linear in the text for each pattern position.
#include "pack/exclude_globs.h"

namespace {

std::string Unified(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

}  // namespace

bool GlobMatch(const std::string& patternIn, const std::string& textIn) {
    std::string p = Unified(patternIn);
    std::string t = Unified(textIn);
    size_t n = t.size();
    // can[j]: the pattern read so far matches the first j characters of the text.
    std::vector<char> can(n + 1, 0), next(n + 1, 0);
    can[0] = 1;
    size_t i = 0;
    while (i < p.size()) {
        if (p[i] == '*') {
            bool crossParts = i + 1 < p.size() && p[i + 1] == '*';
            size_t step = crossParts ? 2 : 1;
            // A star extends any match forward over characters it may cover.
            next[0] = can[0];
            for (size_t j = 1; j <= n; j++)
                next[j] = can[j] || (next[j - 1] && (crossParts || t[j - 1] != '/'));
            i += step;
        } else {
            next[0] = 0;
            for (size_t j = 1; j <= n; j++) {
                char c = t[j - 1];
                bool one = p[i] == '?' ? c != '/' : p[i] == c;
                next[j] = can[j - 1] && one;
            }
            i++;
        }
        can.swap(next);
    }
    return can[n] != 0;
}

void ExcludeList::Add(const std::string& patternIn) {
    Pattern pattern;
    pattern.text = Unified(patternIn);
    pattern.wholePath = pattern.text.find('/') != std::string::npos;
    // "/name" anchors at the top of the stored tree.
    if (!pattern.text.empty() && pattern.text[0] == '/')
        pattern.text.erase(0, 1);
    patterns.push_back(pattern);
}

bool ExcludeList::Excludes(const std::string& storedPath) const {
    if (patterns.empty())
        return false;
    std::string path = Unified(storedPath);
    size_t cut = path.find_last_of('/');
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    for (const Pattern& pattern : patterns)
        if (GlobMatch(pattern.text, pattern.wholePath ? path : name))
            return true;
    return false;
}
