// The two ways the tool runs once its keys are made: one record, or a batch.
#ifndef TEXTCRYPT_CLI_RUNS_H
#define TEXTCRYPT_CLI_RUNS_H

#include "cli/options.h"
#include "cli/record_cipher.h"

namespace textcrypt::cli {

// Standard input is one record (see textcrypt(1)); returns the exit status.
int run_single(const options& o, const record_cipher& cipher);

// Standard input is a batch of records framed as `o` says; returns the exit
// status.
int run_batch(const options& o, const record_cipher& cipher);

} // namespace textcrypt::cli

#endif
