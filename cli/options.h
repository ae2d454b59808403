// The command line: one subcommand (encrypt, decrypt, rekey, reseal, recover) and its
// options.
#ifndef TEXTCRYPT_CLI_OPTIONS_H
#define TEXTCRYPT_CLI_OPTIONS_H

#include <string>
#include <vector>

#include "framing.h"
#include "pass_phrase.h"
#include "record_cipher.h"
#include "recover_settings.h"

namespace textcrypt::cli {

struct options {
    operation op = operation::encrypt;
    pass_phrase_source source;
    pass_phrase_source new_source; // rekey
    // --key-*: a raw key in place of the pass phrase (rekey: the old one);
    // kind prompt when none is given.
    pass_phrase_source key;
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
    enum { progress_auto, progress_on, progress_off } progress = progress_auto;
    std::vector<std::string> inputs; // none: standard input; "-" is standard input
    std::string output;              // empty: standard output
    // reseal: -r values and -R files, in the order given (read by
    // read_recipients), and -a.
    std::vector<std::string> recipients;
    std::vector<std::string> recipient_files;
    bool armor = false;
    bool recover = false; // the recover command (`op` is then not used)
    recover_settings recovery;
};

struct parsed_options {
    options values;
    // -1: run with `values`; otherwise exit with this status at once (help
    // shown, or a usage error reported).
    int exit_now = -1;
};

parsed_options parse_options(int argc, char** argv);

} // namespace textcrypt::cli

#endif
