#include "recover_keys.h"

#include <string>
#include <vector>

#include "files.h"
#include "interrupt.h"
#include "io.h"
#include "raw_key.h"
#include "recover_forms.h"
#include "recover_report.h"
#include "report.h"
#include "textcrypt.hpp"

namespace textcrypt::cli {

int run_key_check(const options& o)
{
    raw_key_list keys;
    try {
        read_raw_keys(o.key, o.inputs, keys);
    } catch (const pass_phrase_error& e) {
        report_error(e.what());
        return exit_usage;
    }
    // The keys are secrets: -o makes its file 0600, as the search's.
    return with_files(
        o.inputs, o.output,
        [&](input_files& in, output_file& out) -> int {
        std::vector<std::string> const forms = read_forms(in, framing_of(o), o.header, o.columns);
        if (int const signal_number = interrupting_signal())
            return interrupted_status(signal_number);
        if (forms.empty())
            throw setup_error("no forms to check the keys on in the input (one a line; -0 or "
                              "--csv -c for others)");
        std::size_t fitting = 0;
        for (const raw_key_bytes& key : keys.keys()) {
            std::string_view const bytes(key.data(), key.size());
            if (!raw_key_fits(bytes, forms, o.recovery.rule)) continue;
            write_all(out.fd(), raw_key_text(raw_key_index(bytes)) + "\n", out.name());
            ++fitting;
        }
        out.commit();
        if (o.progress != progress_setting::off)
            say("checked " + grouped(keys.keys().size()) + " keys on " + grouped(forms.size()) +
                " forms; " + grouped(fitting) + " open every form");
        return fitting > 0 ? exit_done : exit_failed;
        },
        true);
}

} // namespace textcrypt::cli
