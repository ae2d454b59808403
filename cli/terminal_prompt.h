// Asking for a secret on the controlling terminal with echo off.
#ifndef TEXTCRYPT_CLI_TERMINAL_PROMPT_H
#define TEXTCRYPT_CLI_TERMINAL_PROMPT_H

#include <string>
#include <string_view>

namespace textcrypt::cli {

// Opens /dev/tty; returns -1 (and sets errno) if the process has no
// controlling terminal.
int open_terminal() noexcept;

// Writes `prompt` to terminal `tty`, reads one line with echo off (its LF, or
// CR LF, not kept) into `answer` (replaced), restores the terminal's settings
// and moves to the next line. The settings are restored as well when SIGINT,
// SIGTERM, SIGHUP or SIGQUIT arrives meanwhile (the signal then takes its
// course). False if the terminal could not be read (end of input included).
bool prompt_secret(int tty, std::string_view prompt, std::string& answer);

} // namespace textcrypt::cli

#endif
