// Where the tool gets a pass phrase. Never from the command line, where every
// user of the machine could read it (ps, /proc/<pid>/cmdline).
#ifndef TEXTCRYPT_CLI_PASS_PHRASE_H
#define TEXTCRYPT_CLI_PASS_PHRASE_H

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace textcrypt::cli {

// The longest pass phrase the tool takes, in bytes, from any source; longer
// ones are refused, so that a source without end (/dev/zero) fails at once.
inline constexpr std::size_t max_pass_phrase_size = 64 * 1024;

// Where a secret comes from: a pass phrase, or the raw keys (raw_key.h) given
// in place of one.
struct secret_source {
    enum kind_type { prompt, file, descriptor, environment } kind = prompt;
    std::string name; // file: its path; environment: the variable's name
    int fd = -1;      // descriptor: its number
};

// Which pass phrase is wanted, for prompts and messages.
struct pass_phrase_role {
    std::string_view what;                 // "pass phrase" or "new pass phrase"
    std::string_view prefix;               // its options' prefix after "--": "" or "new-"
    bool confirm = false;                  // a prompt asks twice
    bool empty_allowed = false;            // the empty pass phrase is taken, not refused
    std::string_view stem = "passphrase-"; // its options after the prefix: --PREFIXSTEMfile
    // A file or a descriptor gives all it holds, not its first line (a list
    // of keys); a descriptor that is one of the inputs still gives its first
    // line alone, leaving the rest to be the data.
    bool whole = false;
};

// The options of the pass phrase whose options' prefix after "--" is `prefix`:
// "--PREFIXpassphrase-file, --PREFIXpassphrase-fd or --PREFIXpassphrase-env".
std::string pass_phrase_options(std::string_view prefix);

// A pass phrase could not be had; what() says why (exit status 2).
class pass_phrase_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The pass phrase from `source`, stored in `pass_phrase` (replaced; wipe it
// when done). From a file or a descriptor it is the first line: the bytes up
// to the first LF, or all of them if there is none, less one CR right before
// that LF; nothing else is trimmed. A file is read in blocks; a descriptor
// byte by byte, so that nothing past the line is consumed (the rest of
// standard input may be the data). From the environment it is the variable's
// value. A prompt goes to the controlling terminal (/dev/tty) with echo off;
// with `role.confirm` it is asked twice and must match (an empty first answer
// that is to be refused is not asked again). Throws pass_phrase_error (with
// `pass_phrase` wiped) when the source fails, holds nothing, gives more than
// max_pass_phrase_size bytes, or gives the empty pass phrase without
// `role.empty_allowed` (an unset variable's value, an Enter pressed: more
// likely a mistake than the pass phrase); with no terminal to prompt on it
// fails at once, naming the role's options. A file that is one of `inputs`
// (as input_files takes them: none, or "-", is standard input), by device
// and inode, is refused before anything is read from it: /dev/stdin would
// read the data as the pass phrase. With `role.whole`, a file or a
// descriptor gives all it holds instead, untrimmed.
void read_pass_phrase(const secret_source& source, const pass_phrase_role& role,
                      const std::vector<std::string>& inputs, std::string& pass_phrase);

// What a message about a record that failed to decrypt under `pass_phrase`
// (read from `source`) should add, or empty: a pass phrase that starts with a
// UTF-8 byte order mark most likely comes from an editor that wrote one.
std::string pass_phrase_hint(const secret_source& source, std::string_view pass_phrase);

} // namespace textcrypt::cli

#endif
