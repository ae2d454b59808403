// Progress of a batch run on stderr: records done and their rate, and when
// the input's size is known, the share done and the time left. Shown once the
// run has gone on for a second. On a terminal one line is redrawn in place;
// elsewhere (a log file, a pipe) a plain line is written every few seconds.
#ifndef TEXTCRYPT_CLI_PROGRESS_H
#define TEXTCRYPT_CLI_PROGRESS_H

#include <chrono>
#include <cstdint>

namespace textcrypt::cli {

class progress {
  public:
    // `total_bytes` is the input's size, or -1 when it is not known (a pipe);
    // `terminal`: stderr is a terminal.
    progress(bool enabled, long long total_bytes, bool terminal);

    // After each batch written: totals so far.
    void update(std::uint64_t records, std::uint64_t bytes);

    // Takes the progress line off the terminal, before a message or at the end.
    void clear();

  private:
    using clock = std::chrono::steady_clock;

    bool enabled_;
    long long total_bytes_;
    bool terminal_;
    clock::time_point start_;
    clock::time_point last_shown_;
    bool shown_ = false;
};

} // namespace textcrypt::cli

#endif
