// The cost-based parse of the two best levels. A segment of positions is walked forward; each reached
// position offers a literal, repeats of its old distances, short matches and every length of the
// matches found there, priced with the last tables' code lengths under the match history of the
// cheapest way to reach it. The cheapest way to the segment's end is then coded.
#include "pack/lz_encoder.h"
#include "pack/lz_encoder_optimal.h"

namespace {

class NodeRelaxer {
public:
    explicit NodeRelaxer(LzOptimalNode* n) : nodes(n) { nodes[0].price = 0; }
    void Offer(uint32_t to, uint32_t price, uint32_t from, uint32_t length, uint32_t distance) {
        while (reach < to)
            nodes[++reach].price = PRICE_INFINITE;
        LzOptimalNode& n = nodes[to];
        if (price < n.price) {
            n.price = price;
            n.from = from;
            n.length = length;
            n.distance = distance;
        }
    }
    LzOptimalNode* nodes;
    uint32_t reach = 0;
};

}  // namespace

// The copy of up to `available` bytes from distance back that saves the most, if better than
// what choice holds.
void LzEncoder::ConsiderForced(const LzCodingState& s, uint32_t available, uint32_t distance,
                               ForcedChoice* choice) const {
    const int32_t avg = (int32_t)model.AverageLiteral();
    uint32_t len = available;
    while (len >= 2 && !s.CanCode(len, distance))
        len--;
    uint32_t lengths[2] = {len, s.oldDistances[0] == distance && s.lastLength <= available
                                    ? s.lastLength : 0};
    for (uint32_t l : lengths) {
        if (l < 2)
            continue;
        int32_t gain = (int32_t)l * avg - (int32_t)s.Price(model, l, distance);
        if (choice->length == 0 || gain > choice->gain)
            *choice = {l, distance, gain};
    }
}

void LzEncoder::ParseOptimal(uint32_t limit) {
    while (pos < limit && !BlockFull())
        OptimalSegment(limit);
}

uint32_t LzEncoder::OptimalSegment(uint32_t limit) {
    const uint32_t start = pos;
    const uint32_t lastNode = limit - start < OPTIMAL_SEGMENT ? limit - start : OPTIMAL_SEGMENT;
    NodeRelaxer relax(nodes);
    nodes[0].state = state;
    uint32_t finalNode = lastNode;

    for (uint32_t i = 0; i < lastNode; i++) {
        LzOptimalNode& node = nodes[i];
        if (i > 0) {
            node.state = nodes[node.from].state;
            if (node.length != 0)
                node.state.Code(node.length, node.distance);
        }
        const LzCodingState& s = node.state;
        const uint32_t at = start + i;
        const uint32_t avail = end - at;
        const uint32_t limitLength = avail < MAX_MATCH ? avail : MAX_MATCH;
        const uint32_t base = node.price;

        int n = finder.Find(at, avail, matches);
        finderPos = at + 1;

        // A long enough match is taken at once: it ends the segment. Of the ways to code about
        // that many bytes (the longest match, the repeats, the last match again), the one that
        // saves the most against literals wins.
        uint32_t repeatLengths[4] = {0, 0, 0, 0};
        uint32_t longest = n > 0 ? matches[n - 1].length : 0;
        for (int k = 0; k < 4; k++) {
            uint32_t d = s.oldDistances[k];
            if (!DistanceUsable(at, d) || s.FindOld(d) != k)
                continue;
            repeatLengths[k] = RepeatLength(at, d, limitLength);
            if (repeatLengths[k] > longest)
                longest = repeatLengths[k];
        }
        if (longest >= niceLength) {
            ForcedChoice choice = {0, 0, 0};
            if (n > 0)
                ConsiderForced(s, matches[n - 1].length, matches[n - 1].distance, &choice);
            for (int k = 0; k < 4; k++)
                if (repeatLengths[k] >= 2)
                    ConsiderForced(s, repeatLengths[k], s.oldDistances[k], &choice);
            relax.Offer(i + choice.length, base + s.Price(model, choice.length, choice.distance),
                        i, choice.length, choice.distance);
            LzOptimalNode& f = nodes[i + choice.length];
            f.from = i;
            f.length = choice.length;
            f.distance = choice.distance;
            finalNode = i + choice.length;
            break;
        }

        relax.Offer(i + 1, base + model.Literal(buffer[at]), i, 0, 0);

        for (uint32_t k = 0; k < 4; k++) {
            uint32_t len = repeatLengths[k];
            if (len < 2)
                continue;
            uint32_t d = s.oldDistances[k];
            if (k == 0 && s.lastLength >= 2 && len >= s.lastLength)
                relax.Offer(i + s.lastLength, base + model.RepeatLast(), i, s.lastLength, d);
            if (len > MAX_REPEAT_MATCH)
                len = MAX_REPEAT_MATCH;
            for (uint32_t l = 2; l <= len; l++)
                if (k != 0 || l != s.lastLength)
                    relax.Offer(i + l, base + model.Repeat(k, l), i, l, d);
        }

        uint32_t covered = 1;
        for (int m = 0; m < n; m++) {
            uint32_t d = matches[m].distance;
            uint32_t top = matches[m].length;
            uint32_t l = covered + 1;
            covered = top;
            if (s.FindOld(d) >= 0) {
                // Repeats cover this distance; only lengths beyond them need a new match.
                if (l <= MAX_REPEAT_MATCH)
                    l = MAX_REPEAT_MATCH + 1;
            } else if (l == 2) {
                if (d <= MAX_SHORT_DISTANCE)
                    relax.Offer(i + 2, base + model.Short(d), i, 2, d);
                l = 3;
            }
            if (l < MinMatchLength(d))
                l = MinMatchLength(d);
            if (top > MaxMatchLength(d))
                top = MaxMatchLength(d);
            if (l > top)
                continue;
            uint32_t distancePrice = base + model.DistancePrice(d);
            uint32_t bonus = 3 + LengthBonus(d);
            for (; l <= top; l++)
                if (l != s.lastLength || s.oldDistances[0] != d)
                    relax.Offer(i + l, distancePrice + model.MatchLength(l - bonus), i, l, d);
        }
    }

    // The chosen way, walked back from the end, then coded from the front.
    uint32_t path[OPTIMAL_SEGMENT + MAX_MATCH + 1];
    uint32_t steps = 0;
    for (uint32_t j = finalNode; j > 0; j = nodes[j].from)
        path[steps++] = j;
    while (steps > 0) {
        const LzOptimalNode& step = nodes[path[--steps]];
        if (step.length == 0)
            EmitLiteral();
        else
            EmitMatch(step.length, step.distance);
    }
    SkipTo(pos);
    return pos - start;
}
