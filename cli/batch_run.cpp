#include <string>
#include <unistd.h>

#include "batch_run.h"
#include "csv_columns.h"
#include "files.h"
#include "interrupt.h"
#include "pipeline.h"
#include "progress.h"
#include "report.h"
#include "textcrypt.hpp"

namespace textcrypt::cli {
namespace {

// Reads the input into `input` at least to the end of what comes before the
// first record: a byte order mark and, with `header`, the header record,
// whose names go to `names`. Returns its size in bytes (0 for an empty or
// interrupted input).
std::size_t read_lead(input_files& in, std::string& input, char delimiter, bool header,
                      std::vector<std::string>& names)
{
    for (;;) {
        bool const end = in.read_some(input, 1 << 16) == 0;
        if (end && input_stopped()) return 0;
        std::size_t const size =
            header ? csv_header_size(input, delimiter, end, names) : csv_bom_size(input, end);
        if (size != std::string::npos) return size;
    }
}

int run_batch(const options& o, const record_cipher& cipher, input_files& in, output_file& out)
{
    pipeline_settings settings;
    settings.framing = framing_of(o);
    settings.jobs = o.jobs ? o.jobs : default_jobs();
    settings.keep_going = o.keep_going;
    if (o.command == tool_command::reseal) settings.batch_bytes = costly_batch_bytes;
    if (o.frame != framing::csv) in.end_each_file_with(record_terminator(o.frame));
    long long const total = in.remaining_size();

    wiped_string initial;
    std::size_t lead = 0; // copied through before the first record
    if (o.frame == framing::csv) {
        try {
            std::vector<std::string> names;
            lead = read_lead(in, initial.bytes, o.delimiter, o.header, names);
            if (int const signal_number = interrupting_signal())
                return interrupted_status(signal_number);
            if (initial.bytes.empty() && o.header) {
                out.commit();
                return exit_done;
            }
            settings.framing.columns = csv_choose_columns(o.columns, names);
        } catch (const column_choice_error& e) {
            report_error(e.what());
            return e.status();
        }
    }

    progress shown(o.progress, total);
    pipeline_result const result =
        run_pipeline(in, out, initial.bytes, lead, settings, cipher, shown);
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
