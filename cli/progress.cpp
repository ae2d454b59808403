#include "progress.h"

#include <cstdio>
#include <unistd.h>

namespace textcrypt::cli {

status_line::status_line(progress_setting setting)
    : enabled_(setting == progress_setting::on ||
               (setting == progress_setting::automatic && ::isatty(STDERR_FILENO))),
      terminal_(::isatty(STDERR_FILENO)), start_(clock::now()), last_shown_(start_)
{
}

status_line::~status_line() { clear(); }

bool status_line::due() const
{
    if (!enabled_) return false;
    auto const now = clock::now();
    auto const every = terminal_ ? std::chrono::milliseconds(200) : std::chrono::seconds(5);
    return now - start_ >= std::chrono::seconds(1) && (!shown_ || now - last_shown_ >= every);
}

void status_line::show(const std::string& text)
{
    std::string const line = terminal_ ? "\r" + text + "\033[K" : "textcrypt: " + text + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    drawn_ = terminal_;
    shown_ = true;
    last_shown_ = clock::now();
}

void status_line::clear() noexcept
{
    if (!drawn_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

void status_line::clear_for(int fd) noexcept
{
    if (drawn_ && ::isatty(fd)) clear();
}

double status_line::seconds() const
{
    return std::chrono::duration<double>(clock::now() - start_).count();
}

progress::progress(progress_setting setting, long long total_bytes)
    : line_(setting), total_bytes_(total_bytes)
{
}

void progress::update(std::uint64_t records, std::uint64_t bytes)
{
    if (!line_.due()) return;
    double const seconds = line_.seconds();
    char text[160];
    int n = std::snprintf(text, sizeof text, "%llu records, %.0f records/s",
                          static_cast<unsigned long long>(records),
                          static_cast<double>(records) / seconds);
    if (total_bytes_ > 0 && bytes > 0 && n > 0 && static_cast<std::size_t>(n) < sizeof text) {
        double const left = static_cast<double>(total_bytes_) - static_cast<double>(bytes);
        double const eta = left > 0 ? left / (static_cast<double>(bytes) / seconds) : 0;
        n += std::snprintf(
            text + n, sizeof text - static_cast<std::size_t>(n), ", %.0f%%, %.0f s left",
            100.0 * static_cast<double>(bytes) / static_cast<double>(total_bytes_), eta);
    }
    if (n > 0) line_.show(text);
}

} // namespace textcrypt::cli
