#include <string>
#include <unistd.h>

#include "cli/io.h"
#include "cli/report.h"
#include "cli/runs.h"
#include "cli/wiping.h"
#include "textcrypt.hpp"

namespace textcrypt::cli {
namespace {

// Wipes the strings that held texts on every way out.
struct wiped_strings {
    std::string input, output, scratch;
    ~wiped_strings()
    {
        secure_clear(input);
        secure_clear(output);
        secure_clear(scratch);
    }
};

} // namespace

int run_single(const options& o, const record_cipher& cipher)
{
    wiped_strings s;
    read_all(STDIN_FILENO, s.input);
    std::string_view record = s.input;
    if (!o.raw && !record.empty() && record.back() == '\n') {
        record.remove_suffix(1);
        if (!record.empty() && record.back() == '\r') record.remove_suffix(1);
    }
    record_status const status = cipher.apply(record, s.output, s.scratch);
    if (status != record_status::done) {
        report_record_error(describe(status), is_decryption_failure(status));
        return is_decryption_failure(status) ? exit_undecryptable : exit_failed;
    }
    if (!o.raw) append_wiped(s.output, "\n");
    write_all(STDOUT_FILENO, s.output);
    return exit_done;
}

} // namespace textcrypt::cli
