// The command line: one subcommand (encrypt, decrypt, rekey, reseal, recover) and its
// options.
#ifndef TEXTCRYPT_CLI_OPTIONS_H
#define TEXTCRYPT_CLI_OPTIONS_H

#include <string>
#include <vector>

#include "command.h"
#include "framing.h"
#include "pass_phrase.h"
#include "progress.h"
#include "record_cipher.h"
#include "recover_settings.h"

namespace textcrypt::cli {

struct options {
    tool_command command = tool_command::encrypt;
    secret_source source;
    secret_source new_source; // rekey
    // --key-*: a raw key in place of the pass phrase (rekey: the old one);
    // kind prompt when none is given.
    secret_source key;
    bool allow_empty_pass_phrase = false; // either pass phrase may be empty
    framing frame = framing::single;
    bool raw = false;
    std::vector<std::string> columns; // csv: each -c value (see csv_choose_columns)
    bool header = true;
    char delimiter = ',';
    unsigned jobs = 0; // 0: one per processor
    bool keep_going = false;
    bool lenient = false;
    bool keep_empty = false; // --empty keep
    bool one_line = false;   // forms without their CR LF line breaks
    progress_setting progress = progress_setting::automatic;
    std::vector<std::string> inputs; // none: standard input; "-" is standard input
    std::string output;              // empty: standard output
    // reseal: -r values and -R files, in the order given (read by
    // read_recipients), and -a.
    std::vector<std::string> recipients;
    std::vector<std::string> recipient_files;
    bool armor = false;
    recover_settings recovery;
};

// The framing of the records as the options give it, without its columns
// (which the CSV header, once read, gives: csv_choose_columns).
inline framing_settings framing_of(const options& o)
{
    framing_settings framing;
    framing.kind = o.frame;
    framing.delimiter = o.delimiter;
    return framing;
}

struct parsed_options {
    options values;
    // -1: run with `values`; otherwise exit with this status at once (help
    // shown, or a usage error reported).
    int exit_now = -1;
};

parsed_options parse_options(int argc, char** argv);

} // namespace textcrypt::cli

#endif
