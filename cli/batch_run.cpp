#include <algorithm>
#include <charconv>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cli/csv.h"
#include "cli/files.h"
#include "cli/interrupt.h"
#include "cli/io.h"
#include "cli/pipeline.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/runs.h"
#include "cli/wiping.h"
#include "textcrypt.hpp"

namespace textcrypt::cli {
namespace {

// A setup error found in the data before any record was worked on.
struct column_error {
    int status;
    std::string message;
};

// Reads the input into `input` at least to the end of the header record;
// returns the header's size in bytes (0 for an empty input).
std::size_t read_header(input_files& in, std::string& input, char delimiter)
{
    for (;;) {
        bool const end = in.read_some(input, 1 << 16) == 0;
        if (end && input_stopped()) return 0; // interrupted
        csv_reader reader(input, delimiter);
        csv_record record;
        try {
            if (!reader.next(record)) return 0;
            if (end || input[record.next - 1] == '\n') return record.next;
        } catch (const csv_error& e) {
            // Before the end this may be a quoted field that goes on in the
            // part not read yet.
            if (end) throw column_error{exit_failed, malformed_csv(e.line(), e.what())};
        }
    }
}

// The names in the header record (none without a header).
std::vector<std::string> header_names(std::string_view header, char delimiter)
{
    std::vector<std::string> names;
    csv_reader reader(header, delimiter);
    csv_record record;
    try {
        if (reader.next(record))
            for (const csv_field& field : record.fields) {
                names.emplace_back();
                csv_value(header, field, names.back());
            }
    } catch (const csv_error& e) {
        throw column_error{exit_failed, malformed_csv(e.line(), e.what())};
    }
    return names;
}

// The 0-based index of the column `spec` names: a number counted from 1 if
// it is all digits, else a name in the header.
std::size_t find_column(const std::string& spec, std::string_view header, char delimiter)
{
    std::vector<std::string> const names = header_names(header, delimiter);
    if (!spec.empty() && spec.find_first_not_of("0123456789") == std::string::npos) {
        std::size_t n = 0;
        auto const [end, error] = std::from_chars(spec.data(), spec.data() + spec.size(), n);
        if (error != std::errc() || end != spec.data() + spec.size() || n == 0)
            throw column_error{exit_usage,
                               "-c/--column: no column " + spec + " (columns are counted from 1)"};
        if (!header.empty() && n > names.size())
            throw column_error{exit_usage, "-c/--column: the header has only " +
                                               std::to_string(names.size()) + " columns"};
        return n - 1;
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == spec) return i;
    throw column_error{exit_usage, "no column named \"" + spec + "\" in the header"};
}

// Holds input read before the batch starts, wiped on every way out.
struct wiped_string {
    std::string bytes;
    ~wiped_string() { secure_clear(bytes); }
};

int run_batch(const options& o, const record_cipher& cipher, input_files& in, output_file& out)
{
    pipeline_settings settings;
    settings.framing.kind = o.frame;
    settings.framing.delimiter = o.delimiter;
    settings.jobs = o.jobs ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
    settings.keep_going = o.keep_going;
    if (o.frame != framing::csv) in.end_each_file_with(o.frame == framing::null ? '\0' : '\n');
    long long const total = in.remaining_size();

    wiped_string initial;
    std::size_t header = 0;
    if (o.frame == framing::csv) {
        try {
            if (o.header) header = read_header(in, initial.bytes, o.delimiter);
            if (int const signal_number = interrupting_signal())
                return interrupted_status(signal_number);
            if (initial.bytes.empty() && o.header) {
                out.commit();
                return exit_done;
            }
            settings.framing.column = find_column(
                o.column, std::string_view(initial.bytes).substr(0, header), o.delimiter);
        } catch (const column_error& e) {
            report_error(e.message);
            return e.status;
        }
    }

    bool const terminal = ::isatty(STDERR_FILENO);
    bool const show =
        o.progress == options::progress_on || (o.progress == options::progress_auto && terminal);
    progress shown(show, total, terminal);
    pipeline_result const result =
        run_pipeline(in, out, initial.bytes, header, settings, cipher, shown);
    if (int const signal_number = interrupting_signal()) return interrupted_status(signal_number);
    if (result.complete) out.commit();
    return result.status;
}

} // namespace

int run_batch(const options& o, const record_cipher& cipher)
{
    return with_files(o.inputs, o.output, [&](input_files& in, output_file& out) {
        return run_batch(o, cipher, in, out);
    });
}

} // namespace textcrypt::cli
