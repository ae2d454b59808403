// Asking for a secret on the controlling terminal with echo off.
#ifndef TEXTCRYPT_CLI_TERMINAL_PROMPT_H
#define TEXTCRYPT_CLI_TERMINAL_PROMPT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace textcrypt::cli {

// Opens /dev/tty; returns -1 (and sets errno) if the process has no
// controlling terminal.
int open_terminal() noexcept;

enum class prompt_result {
    answered,
    failed,   // the terminal could not be read (end of input included)
    too_long, // the line held more than the most asked for
};

// Writes `prompt` to terminal `tty`, reads one line with echo off (its LF, or
// CR LF, not kept) of at most `max_size` bytes into `answer` (replaced; wiped
// unless answered), restores the terminal's settings and moves to the next
// line. The settings are restored as well when SIGINT, SIGTERM, SIGHUP or
// SIGQUIT arrives meanwhile (the signal then takes its course), and while the
// process is stopped by SIGTSTP, SIGTTIN or SIGTTOU (Ctrl-Z): on resuming,
// echo goes off again and the prompt is written again. A signal ignored when
// the prompt starts stays ignored.
prompt_result prompt_secret(int tty, std::string_view prompt, std::size_t max_size,
                            std::string& answer);

} // namespace textcrypt::cli

#endif
