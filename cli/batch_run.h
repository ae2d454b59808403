// The tool's run over a batch of records, once its keys are made.
#ifndef TEXTCRYPT_CLI_BATCH_RUN_H
#define TEXTCRYPT_CLI_BATCH_RUN_H

#include "options.h"
#include "record_cipher.h"

namespace textcrypt::cli {

// The input (standard input or the files named, in turn) is a batch of
// records framed as `o` says; returns the exit status.
int run_batch(const options& o, const record_cipher& cipher);

} // namespace textcrypt::cli

#endif
