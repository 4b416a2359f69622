// Drawing the progress line of zep create.
#include "pack/progress_line.h"

#include <stdio.h>

#include "platform/system.h"

namespace {

const uint32_t REDRAW_INTERVAL_MS = 100;
// Long names are shown by their end, which tells files apart better than their start.
const size_t NAME_COLUMNS = 56;

}  // namespace

void ProgressLine::Update(uint64_t done, uint64_t total, const std::string& name) {
    if (!enabled)
        return;
    uint32_t now = TickCount();
    // Unsigned subtraction keeps the interval right when the tick counter wraps; the first call
    // always draws.
    if (started && now - lastTick < REDRAW_INTERVAL_MS)
        return;
    started = true;
    lastTick = now;
    // An empty total counts as done, and done past total stays at 100: done 50 of 200 gives 25.
    unsigned percent = total == 0 ? 100 : (unsigned)(done >= total ? 100 : done * 100 / total);
    std::string shown = name;
    if (shown.size() > NAME_COLUMNS)
        shown = "..." + shown.substr(shown.size() - (NAME_COLUMNS - 3));
    char line[128];
    int width = snprintf(line, sizeof line, "zep: %3u%% %s", percent, shown.c_str());
    if (width < 0)
        return;
    // snprintf reports the untruncated width, but only 127 characters were written.
    size_t used = (size_t)width < sizeof line ? (size_t)width : sizeof line - 1;
    // Trailing spaces blank whatever a longer previous line left behind.
    fprintf(stderr, "\r%s%*s", line, (int)(lastWidth > used ? lastWidth - used : 0), "");
    fflush(stderr);
    lastWidth = used;
}

void ProgressLine::Clear() {
    if (!enabled || lastWidth == 0)
        return;
    fprintf(stderr, "\r%*s\r", (int)lastWidth, "");
    fflush(stderr);
    lastWidth = 0;
}
