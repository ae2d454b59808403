// The batch run: the input cut into batches of whole records, the batches
// worked on by N threads at once, the results written in input order.
//
//   reader   one thread: reads blocks of input, cuts them at record
//            boundaries into batches and hands each to the workers and, in
//            the same order, to the writer.
//   workers  N threads: each takes the next batch, runs its records through
//            the shared, immutable record_cipher and marks it done.
//   writer   the calling thread: waits for the batches in input order, writes
//            their output, reports failed records and gives the batch back to
//            the reader, wiped.
//
// A pool of batches (a few per worker) is reused, so the work allocates
// nothing per record once the pool has grown to size (a worker's scratch,
// grown to a batch's largest record, is given back after each batch). The
// storage the batches hold is counted against a budget
// (pipeline_storage_budget): the reader reads on only while there is room,
// or while no batch is out, so that a record larger than the budget goes
// through alone; a batch given back while the budget is exceeded gives its
// storage back to the heap. A batch goes on when it is full, or as soon as
// the input has nothing more for now, so that records from a slow writer are
// not held back.
#ifndef TEXTCRYPT_CLI_PIPELINE_H
#define TEXTCRYPT_CLI_PIPELINE_H

#include <cstddef>
#include <string>
#include <string_view>

#include "batch_processor.h"
#include "files.h"
#include "progress.h"
#include "record_cipher.h"

namespace textcrypt::cli {

// The most storage, in bytes, that the batches' input and output may hold
// before the reader waits for the writer: the memory of a run whatever its
// jobs, beside one record larger than this, which is then worked on alone.
inline constexpr std::size_t pipeline_storage_budget = 32 * 1024 * 1024;

// The input a batch holds: some 128 KiB of records, large enough that
// handing it between threads costs nothing beside the work on it, small
// enough that a few per worker keep every worker busy on inputs of a few
// megabytes.
inline constexpr std::size_t default_batch_bytes = 128 * 1024;

// For records that each cost far more than their bytes take to read (reseal:
// two X25519 operations, some 70 microseconds, a record of 40 bytes): about
// a hundred forms, milliseconds of work, so that a few thousand records keep
// every worker busy.
inline constexpr std::size_t costly_batch_bytes = 4 * 1024;

struct pipeline_settings {
    framing_settings framing;
    unsigned jobs = 1;
    bool keep_going = false;
    std::size_t batch_bytes = default_batch_bytes;
};

struct pipeline_result {
    int status;    // 0, 1 or 3
    bool complete; // every record of the input was worked on and written
};

// Runs the batch over `in`, writing to `out`. `initial` holds input read
// already (it is taken over and wiped), of which the first `passthrough`
// bytes are copied through first (a CSV header). Reports every failed record
// on stderr. Reading, writing or the work failing (memory), or a thread that
// cannot be started, throw once the run has wound down; output_closed when
// the output's reader went away. When the input is stopped (interrupt.h) the
// records read so far are worked on and written: the output ends after a
// whole record.
pipeline_result run_pipeline(input_files& in, const output_file& out, std::string& initial,
                             std::size_t passthrough, const pipeline_settings& settings,
                             const record_cipher& cipher, progress& shown);

} // namespace textcrypt::cli

#endif
