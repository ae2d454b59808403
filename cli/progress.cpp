#include "cli/progress.h"

#include <cstdio>

namespace textcrypt::cli {

progress::progress(bool enabled, long long total_bytes)
    : enabled_(enabled), total_bytes_(total_bytes), start_(clock::now()), last_shown_(start_)
{
}

void progress::update(std::uint64_t records, std::uint64_t bytes)
{
    if (!enabled_) return;
    auto const now = clock::now();
    if (now - start_ < std::chrono::seconds(1)) return;
    if (shown_ && now - last_shown_ < std::chrono::milliseconds(200)) return;
    double const seconds = std::chrono::duration<double>(now - start_).count();
    double const rate = static_cast<double>(records) / seconds;
    char line[160];
    int n = std::snprintf(line, sizeof line, "\r%llu records, %.0f records/s",
                          static_cast<unsigned long long>(records), rate);
    if (total_bytes_ > 0 && bytes > 0 && n > 0 && static_cast<std::size_t>(n) < sizeof line) {
        double const left = static_cast<double>(total_bytes_) - static_cast<double>(bytes);
        double const eta = left > 0 ? left / (static_cast<double>(bytes) / seconds) : 0;
        n += std::snprintf(
            line + n, sizeof line - static_cast<std::size_t>(n), ", %.0f%%, %.0f s left",
            100.0 * static_cast<double>(bytes) / static_cast<double>(total_bytes_), eta);
    }
    if (n > 0) {
        // Erase the rest of a longer earlier line.
        std::fputs(line, stderr);
        std::fputs("\033[K", stderr);
        std::fflush(stderr);
    }
    shown_ = true;
    last_shown_ = now;
}

void progress::clear()
{
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

} // namespace textcrypt::cli
