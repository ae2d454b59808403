// Where the tool gets a pass phrase. Never from the command line, where every
// user of the machine could read it (ps, /proc/<pid>/cmdline).
#ifndef TEXTCRYPT_CLI_PASS_PHRASE_H
#define TEXTCRYPT_CLI_PASS_PHRASE_H

#include <stdexcept>
#include <string>
#include <string_view>

namespace textcrypt::cli {

struct pass_phrase_source {
    enum kind_type { prompt, file, descriptor, environment } kind = prompt;
    std::string name; // file: its path; environment: the variable's name
    int fd = -1;      // descriptor: its number
};

// A pass phrase could not be had; what() says why (exit status 2).
class pass_phrase_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The pass phrase from `source`, stored in `pass_phrase` (replaced; wipe it
// when done). From a file or a descriptor it is the first line: the bytes up
// to the first LF, or all of them if there is none, less one CR right before
// that LF; nothing else is trimmed. From the environment it is the variable's
// value. A prompt goes to the controlling terminal (/dev/tty) with echo off,
// `label` naming the pass phrase ("Pass phrase", "New pass phrase"); with
// `confirm` it is asked twice and must match. Throws pass_phrase_error; with
// no terminal to prompt on it fails at once.
void read_pass_phrase(const pass_phrase_source& source, std::string_view label, bool confirm,
                      std::string& pass_phrase);

// The first line of `bytes` as read_pass_phrase takes it from a file.
std::string_view first_line(std::string_view bytes) noexcept;

} // namespace textcrypt::cli

#endif
