// reseal's recipients: the -r values and the -R files, read and checked
// before any record or pass phrase is.
#ifndef TEXTCRYPT_CLI_RECIPIENTS_H
#define TEXTCRYPT_CLI_RECIPIENTS_H

#include <stdexcept>
#include <string>
#include <vector>

#include "textcrypt_age.hpp"

namespace textcrypt::cli {

// A recipient refused or a recipients file unreadable: a usage error (status
// 2); what() names the option, and the file and line, never the recipient.
class recipients_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Every recipient of `values` (each one age1... key) and then of `files`
// (recipients files), in that order. Throws recipients_error.
age_recipients read_recipients(const std::vector<std::string>& values,
                               const std::vector<std::string>& files);

} // namespace textcrypt::cli

#endif
