// Greedy and lazy parsing of the fast levels. At each position the candidates are the repeats
// of the old distances and the matches the finder reports; the one that saves the most bits
// against literals wins, and the lazy parse takes a literal first when the match one or two
// positions later saves more than that literal costs.
#include "pack/lz_encoder.h"

uint32_t LzEncoder::RepeatLength(uint32_t at, uint32_t distance, uint32_t limit) const {
    const uint8_t* p = buffer + at;
    const uint8_t* q = p - distance;
    // Most old distances fail at once; two bytes tell before the full comparison.
    if (limit < 2 || p[0] != q[0] || p[1] != q[1])
        return limit >= 1 && p[0] == q[0] ? 1 : 0;
    return LzMatchFinder::CommonLength(p, q, limit);
}

LzEncoder::Candidate LzEncoder::BestCandidate(uint32_t at) {
    Candidate best = {0, 0, 0};
    uint32_t avail = end - at;
    uint32_t limit = avail < MAX_MATCH ? avail : MAX_MATCH;
    const int32_t avg = (int32_t)model.AverageLiteral();

    // Old distances first: on equal savings the cheaper history update is kept. (A distance
    // twice in the history is weighed twice, which only costs time.)
    for (int k = 0; k < repeatChecks; k++) {
        uint32_t d = state.oldDistances[k];
        if (!DistanceUsable(at, d))
            continue;
        uint32_t len = RepeatLength(at, d, limit);
        if (len < 2)
            continue;
        if (k == 0 && len >= state.lastLength && state.lastLength >= 2) {
            int32_t gain = (int32_t)state.lastLength * avg - (int32_t)model.RepeatLast();
            if (gain > best.gain)
                best = {state.lastLength, d, gain};
        }
        if (len > MAX_REPEAT_MATCH)
            len = MAX_REPEAT_MATCH;
        int32_t gain = (int32_t)len * avg - (int32_t)model.Repeat((uint32_t)k, len);
        if (gain > best.gain)
            best = {len, d, gain};
    }

    int n = 0;
    if (at + 1 < end)
        finder.Prefetch(at + 1, end - at - 1);
    if (at == finderPos) {
        n = finder.Find(at, avail, matches);
        finderPos++;
    }
    // The finder reports only codable matches; those at an old distance tried above were
    // weighed there with at least their length.
    for (int i = 0; i < n; i++) {
        uint32_t len = matches[i].length;
        uint32_t d = matches[i].distance;
        int k = state.FindOld(d);
        if (k >= 0 && k < repeatChecks)
            continue;
        int32_t price;
        if (k >= 0) {
            if (len > MAX_REPEAT_MATCH)
                len = MAX_REPEAT_MATCH;
            price = (int32_t)model.Repeat((uint32_t)k, len);
        } else if (len == 2) {
            price = (int32_t)model.Short(d);
        } else {
            if (len > MaxMatchLength(d))
                len = MaxMatchLength(d);
            price = (int32_t)model.Match(len, d);
        }
        int32_t gain = (int32_t)len * avg - price;
        if (gain > best.gain)
            best = {len, d, gain};
    }
    return best;
}

namespace {

// Positions in a row without a match after which literals are passed over unsearched, one more
// per that many misses, up to MAX_SKIP at a time.
const uint32_t SKIP_AFTER = 32;
const uint32_t MAX_SKIP = 8;

}  // namespace

void LzEncoder::ParseGreedyOrLazy(uint32_t limit) {
    while (pos < limit && !BlockFull()) {
        // Candidates of positions already searched by a look ahead are kept; a match changes
        // the history, after which they are stale anyway (and never needed again).
        if (cachedCount == 0 || cachedFrom != pos) {
            cached[0] = BestCandidate(pos);
            cachedFrom = pos;
            cachedCount = 1;
        }
        Candidate cur = cached[0];
        if (cur.length == 0) {
            EmitLiteral();
            for (int i = 1; i < cachedCount; i++)
                cached[i - 1] = cached[i];
            cachedCount--;
            cachedFrom++;
            // Data without matches for a while (compressed or random parts) is passed over
            // faster and faster: the positions between searches are neither searched nor
            // recorded.
            misses++;
            if (literalSkipping && misses >= SKIP_AFTER && cachedCount == 0) {
                uint32_t skip = misses / SKIP_AFTER;
                if (skip > MAX_SKIP)
                    skip = MAX_SKIP;
                for (; skip > 0 && pos < limit && !BlockFull(); skip--)
                    EmitLiteral();
                if (finderPos < pos)
                    finderPos = pos;
            }
            continue;
        }
        misses = 0;
        int delay = 0;
        if (cur.length < niceLength) {
            // A literal first pays when the later match saves more than the literal costs
            // above an average one.
            int32_t threshold = cur.gain;
            int32_t literalCost = 0;
            for (int step = 1; step <= lazySteps && pos + (uint32_t)step < end; step++) {
                if (cachedCount <= step) {
                    cached[step] = BestCandidate(pos + (uint32_t)step);
                    cachedCount = step + 1;
                }
                literalCost += (int32_t)model.Literal(buffer[pos + (uint32_t)step - 1]) -
                               (int32_t)model.AverageLiteral();
                if (cached[step].length != 0 && cached[step].gain - literalCost > threshold) {
                    delay = step;
                    break;
                }
            }
        }
        if (delay > 0) {
            for (int i = 0; i < delay; i++)
                EmitLiteral();
            for (int i = delay; i < cachedCount; i++)
                cached[i - delay] = cached[i];
            cachedCount -= delay;
            cachedFrom += (uint32_t)delay;
            continue;
        }
        EmitMatch(cur.length, cur.distance);
        cachedCount = 0;
        SkipTo(pos);
    }
}
