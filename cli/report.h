// Exit statuses and error messages of the tool.
#ifndef TEXTCRYPT_CLI_REPORT_H
#define TEXTCRYPT_CLI_REPORT_H

#include <string_view>

namespace textcrypt::cli {

enum exit_status : int {
    exit_done = 0,          // every record done
    exit_failed = 1,        // a record failed for another reason, or I/O failed
    exit_usage = 2,         // usage or setup error: options, pass phrase, files
    exit_undecryptable = 3, // a record could not be decrypted, and nothing else failed
};

// Writes "textcrypt: error: <message>" and a line break to stderr.
void report_error(std::string_view message);

// Combines the statuses of two parts of one run: any 1 or 2 wins over 3,
// 3 wins over 0.
int worse(int a, int b) noexcept;

} // namespace textcrypt::cli

#endif
