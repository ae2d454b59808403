// The tool's run over one record, once its keys are made.
#ifndef TEXTCRYPT_CLI_SINGLE_RUN_H
#define TEXTCRYPT_CLI_SINGLE_RUN_H

#include "options.h"
#include "record_cipher.h"

namespace textcrypt::cli {

// The input (standard input or the one file named) is one record (see
// textcrypt(1)); returns the exit status.
int run_single(const options& o, const record_cipher& cipher);

} // namespace textcrypt::cli

#endif
