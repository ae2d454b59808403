#include <algorithm>
#include <string>

#include "files.h"
#include "interrupt.h"
#include "io.h"
#include "report.h"
#include "single_run.h"
#include "textcrypt.hpp"

namespace textcrypt::cli {
namespace {

// Whether the lines of `record` are laid out as one form's: every line but the
// last a full line of characters, as text_to_crypto breaks them.
bool one_form_layout(std::string_view record) noexcept
{
    for (std::size_t at = 0;;) {
        std::size_t const lf = record.find('\n', at);
        if (lf == std::string_view::npos) return true;
        std::size_t length = lf - at;
        if (length > 0 && record[lf - 1] == '\r') --length;
        if (length != form_line_length) return false;
        at = lf + 1;
    }
}

// The message for a failed record: what went wrong, and where the input
// shows a likely cause, what was read.
std::string failure_message(record_status status, std::string_view input, std::string_view record)
{
    if (is_decryption_failure(status) && status != record_status::form_holds_nul) {
        if (input.empty()) return "no input";
        if (record.empty()) return "no form in the input, only a line break";
        std::size_t const lines =
            static_cast<std::size_t>(std::count(record.begin(), record.end(), '\n')) +
            (record.back() != '\n');
        if (lines > 1 && !one_form_layout(record))
            return "the input holds " + std::to_string(lines) +
                   " lines: one form per line needs --lines";
    }
    return describe(status) + nul_hint(status);
}

int run_single(const options& o, const record_cipher& cipher, input_files& in, output_file& out)
{
    wiped_string input, output, scratch;
    while (in.read_some(input.bytes, 1 << 16) != 0) {
    }
    if (int const signal_number = interrupting_signal()) return interrupted_status(signal_number);
    std::string_view record = input.bytes;
    if (!o.raw && !record.empty() && record.back() == '\n') {
        record.remove_suffix(1);
        if (!record.empty() && record.back() == '\r') record.remove_suffix(1);
    }
    record_status const status = cipher.apply(record, output.bytes, scratch.bytes);
    if (status != record_status::done) {
        report_record_error(failure_message(status, input.bytes, record),
                            is_decryption_failure(status));
        return is_decryption_failure(status) ? exit_undecryptable : exit_failed;
    }
    if (!o.raw && !cipher.writes_whole_file()) append_wiped(output.bytes, "\n");
    write_all(out.fd(), output.bytes, out.name());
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
