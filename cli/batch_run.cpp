#include <algorithm>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cli/csv_columns.h"
#include "cli/io.h"
#include "cli/pipeline.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/runs.h"
#include "textcrypt.hpp"

namespace textcrypt::cli {
namespace {

// Reads standard input into `input` at least to the end of the header
// record; returns the header's size in bytes (0 for an empty input).
std::size_t read_header(std::string& input, char delimiter)
{
    for (;;) {
        bool const end = read_some(STDIN_FILENO, input, 1 << 16) == 0;
        std::size_t const size = csv_header_size(input, delimiter, end);
        if (size != std::string::npos) return size;
    }
}

} // namespace

int run_batch(const options& o, const record_cipher& cipher)
{
    pipeline_settings settings;
    settings.framing.kind = o.frame;
    settings.framing.delimiter = o.delimiter;
    settings.jobs = o.jobs ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
    settings.keep_going = o.keep_going;

    std::string initial;
    std::size_t header = 0;
    if (o.frame == framing::csv) {
        try {
            if (o.header) header = read_header(initial, o.delimiter);
            if (initial.empty() && o.header) return exit_done;
            settings.framing.columns = csv_choose_columns(
                o.columns, std::string_view(initial).substr(0, header), o.delimiter);
        } catch (const column_choice_error& e) {
            secure_clear(initial);
            report_error(e.what());
            return e.status();
        } catch (const io_error& e) {
            secure_clear(initial);
            report_error(e.what());
            return exit_failed;
        }
    }

    bool const show = o.progress == options::progress_on ||
                      (o.progress == options::progress_auto && ::isatty(STDERR_FILENO));
    progress shown(show, remaining_size(STDIN_FILENO) + static_cast<long long>(initial.size()));
    return run_pipeline(STDIN_FILENO, STDOUT_FILENO, initial, header, settings, cipher, shown);
}

} // namespace textcrypt::cli
