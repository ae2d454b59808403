#include <string>
#include <unistd.h>

#include "cli/files.h"
#include "cli/interrupt.h"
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

int run_single(const options& o, const record_cipher& cipher, input_files& in, output_file& out)
{
    wiped_strings s;
    while (in.read_some(s.input, 1 << 16) != 0) {
    }
    if (int const signal_number = interrupting_signal()) return interrupted_status(signal_number);
    std::string_view record = s.input;
    if (!o.raw && !record.empty() && record.back() == '\n') {
        record.remove_suffix(1);
        if (!record.empty() && record.back() == '\r') record.remove_suffix(1);
    }
    record_status const status = cipher.apply(record, s.output, s.scratch);
    if (status != record_status::done) {
        report_error(describe(status));
        return is_decryption_failure(status) ? exit_undecryptable : exit_failed;
    }
    if (!o.raw) append_wiped(s.output, "\n");
    write_all(out.fd(), s.output, out.name());
    if (int const signal_number = interrupting_signal()) return interrupted_status(signal_number);
    out.commit();
    return exit_done;
}

} // namespace

int run_single(const options& o, const record_cipher& cipher)
{
    return with_files(o.inputs, o.output, [&](input_files& in, output_file& out) {
        return run_single(o, cipher, in, out);
    });
}

} // namespace textcrypt::cli
