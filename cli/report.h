// Exit statuses and error messages of the tool.
#ifndef TEXTCRYPT_CLI_REPORT_H
#define TEXTCRYPT_CLI_REPORT_H

#include <string>
#include <string_view>

namespace textcrypt::cli {

enum exit_status : int {
    exit_done = 0,          // every record done
    exit_failed = 1,        // a record failed for another reason, or I/O failed
    exit_usage = 2,         // usage or setup error: options, pass phrase, files
    exit_undecryptable = 3, // a record could not be decrypted, and nothing else failed
    // recover: reading or writing failed (or memory, or a thread), so that 1
    // keeps meaning "the whole range searched, no key in it"
    exit_io_failed = 4,
};

// Writes "textcrypt: error: <message>" and a line break to stderr.
void report_error(std::string_view message);

// Notes `hint` (empty: none) to be added to the first message about a record
// that could not be decrypted, such as a likely cause in the pass phrase.
// Call before the records are worked on.
void set_decryption_hint(std::string hint);

// Writes `message` about a failed record as report_error does; when the
// record could not be decrypted, adds the decryption hint, once per run.
// From one thread at a time.
void report_record_error(std::string_view message, bool undecryptable);

// Combines the statuses of two parts of one run: any 1 or 2 wins over 3,
// 3 wins over 0.
int worse(int a, int b) noexcept;

} // namespace textcrypt::cli

#endif
