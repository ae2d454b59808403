// The tool's status line on standard error, and the progress of a batch run
// drawn on it.
#ifndef TEXTCRYPT_CLI_PROGRESS_H
#define TEXTCRYPT_CLI_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace textcrypt::cli {

// --progress, -q/--quiet, or neither.
enum class progress_setting { automatic, on, off };

// One line of status (counts and rates) on standard error, shown when
// asked for (progress_setting::on) or, by default, when standard error is a
// terminal, and only once the run has gone on for a second: a run that ends
// sooner shows none. On a terminal the line is redrawn in place at most
// every 200 ms ("\r", the text, "\033[K" erasing the rest of a longer one),
// and taken off before anything else is written there; elsewhere (a log
// file, a pipe) "textcrypt: " and the text are written as a line of their
// own every 5 seconds. From one thread.
class status_line {
  public:
    explicit status_line(progress_setting setting);
    ~status_line(); // takes the line off the terminal

    status_line(const status_line&) = delete;
    status_line& operator=(const status_line&) = delete;

    // Whether a line is to be shown now; the caller then makes its text and
    // calls show().
    bool due() const;
    void show(const std::string& text);

    // Takes the line off the terminal, before a message or at the end.
    void clear() noexcept;

    // The same before writing to `fd`, when that is a terminal too (standard
    // output on the terminal the line is on): what is written must not run
    // on from the line.
    void clear_for(int fd) noexcept;

    // Seconds since the line was made: the run's time.
    double seconds() const;

  private:
    using clock = std::chrono::steady_clock;

    bool enabled_;
    bool terminal_;
    clock::time_point start_;
    clock::time_point last_shown_;
    bool drawn_ = false; // on the terminal now
    bool shown_ = false; // shown at least once
};

// Progress of a batch run: records done and their rate, and when the input's
// size is known, the share done and the time left.
class progress {
  public:
    // `total_bytes` is the input's size, or -1 when it is not known (a pipe).
    progress(progress_setting setting, long long total_bytes);

    // After each batch written: totals so far.
    void update(std::uint64_t records, std::uint64_t bytes);

    // As status_line's.
    void clear() noexcept { line_.clear(); }
    void clear_for(int fd) noexcept { line_.clear_for(fd); }

  private:
    status_line line_;
    long long total_bytes_;
};

} // namespace textcrypt::cli

#endif
