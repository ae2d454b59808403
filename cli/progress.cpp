/*
 * Shows the record count, the rate and, if the total size is known, the time left on stderr: one
 * line redrawn in place on a terminal, separate lines elsewhere. update can be called often, as it
 * prints nothing in the first second and then keeps to an interval. After clear has erased the
 * line, the next update past that second draws again without waiting.
 */
#include "progress.h"

#include <cstdio>

namespace textcrypt::cli {

progress::progress(bool enabled, long long total_bytes, bool terminal)
    : enabled_(enabled), total_bytes_(total_bytes), terminal_(terminal), start_(clock::now()),
      last_shown_(start_)
{
}

void progress::update(std::uint64_t records, std::uint64_t bytes)
{
    if (!enabled_) return;
    auto const now = clock::now();
    if (now - start_ < std::chrono::seconds(1)) return;
    auto const every = terminal_ ? std::chrono::milliseconds(200) : std::chrono::seconds(5);
    if (shown_ && now - last_shown_ < every) return;
    double const seconds = std::chrono::duration<double>(now - start_).count();
    double const rate = static_cast<double>(records) / seconds;
    char line[160];
    int n = std::snprintf(
        line, sizeof line, "%s%llu records, %.0f records/s",
        terminal_ ? "\r" : "textcrypt: ", static_cast<unsigned long long>(records), rate);
    // Needs bytes above zero for the division, and an uncut first part, since snprintf returns the
    // length it wanted. With 250 of 1000 bytes done in 2 s, this adds 25% and 750 / 125 = 6 s
    // left.
    if (total_bytes_ > 0 && bytes > 0 && n > 0 && static_cast<std::size_t>(n) < sizeof line) {
        double const left = static_cast<double>(total_bytes_) - static_cast<double>(bytes);
        double const eta = left > 0 ? left / (static_cast<double>(bytes) / seconds) : 0;
        n += std::snprintf(
            line + n, sizeof line - static_cast<std::size_t>(n), ", %.0f%%, %.0f s left",
            100.0 * static_cast<double>(bytes) / static_cast<double>(total_bytes_), eta);
    }
    if (n > 0) {
        std::fputs(line, stderr);
        // On a terminal, erase the rest of a longer earlier line.
        std::fputs(terminal_ ? "\033[K" : "\n", stderr);
        std::fflush(stderr);
    }
    shown_ = true;
    last_shown_ = now;
}

void progress::clear()
{
    if (!shown_ || !terminal_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

} // namespace textcrypt::cli
