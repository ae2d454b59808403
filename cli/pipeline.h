// The batch run: standard input cut into batches of whole records, the
// batches worked on by N threads at once, the results written in input order.
//
// One thread reads blocks of input and cuts them at record boundaries; the
// worker threads each take a batch, run every record through the shared,
// immutable record_cipher and keep the output with the batch; the calling
// thread writes the batches' outputs in order and reports failed records. A
// fixed pool of batches (a few per worker) bounds the memory in use, and the
// batches' storage is reused, so the work per record allocates nothing once
// the pool has grown to size.
#ifndef TEXTCRYPT_CLI_PIPELINE_H
#define TEXTCRYPT_CLI_PIPELINE_H

#include <cstddef>
#include <string>

#include "cli/framing.h"
#include "cli/progress.h"
#include "cli/record_cipher.h"

namespace textcrypt::cli {

struct pipeline_settings {
    framing_settings framing;
    unsigned jobs = 1;
    bool keep_going = false;
};

// Runs the batch over `in_fd`, writing to `out_fd`. `initial` holds input read
// already (it is taken over and wiped), of which the first `passthrough`
// bytes are copied through first (a CSV header). Reports every failed record
// and every error on stderr; returns the exit status (0, 1 or 3).
int run_pipeline(int in_fd, int out_fd, std::string& initial, std::size_t passthrough,
                 const pipeline_settings& settings, const record_cipher& cipher, progress& shown);

} // namespace textcrypt::cli

#endif
