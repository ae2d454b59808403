// The work on one batch of whole records, framed as framing.h says: each
// record through the record cipher, the output appended in input order.
//
// A record that came out as it went in (record_cipher::passed_through), and
// a failed record when the run goes on under rekey, are written as they were
// read: a CSV field keeps its quotes.
#ifndef TEXTCRYPT_CLI_BATCH_PROCESSOR_H
#define TEXTCRYPT_CLI_BATCH_PROCESSOR_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "csv.h"
#include "framing.h"
#include "record_cipher.h"

namespace textcrypt::cli {

struct record_failure {
    std::size_t record; // 0-based index in the batch
    record_status status;
    std::size_t line = 0; // csv: 1-based line the record starts on, counted from the batch's start
    std::size_t column = 0; // csv: 0-based index of the failed field (missing_column: the
                            // first chosen column the record lacks)

    friend bool operator==(const record_failure&, const record_failure&) = default;
};

struct batch_result {
    std::size_t records = 0;              // records read (failed ones included)
    std::size_t lines = 0;                // csv: LF bytes in the whole input
    std::vector<record_failure> failures; // in input order
    // Processing ended early (at the last failure, or at malformed input); the
    // output then holds exactly the records before that point.
    bool stopped = false;
    bool malformed = false;         // csv: input not well formed at `malformed_line`
    std::size_t malformed_line = 0; // 1-based, counted from the batch's start
    std::string malformed_what;

    void clear();
};

// The message for failure `f` of a batch that follows `records_before` records
// and `lines_before` LF bytes of the run: "record N: ...", in CSV "line L:
// record N: ..." (with the column's number when several are chosen), a hint
// to use -0 where it would help.
std::string describe_failure(const framing_settings& settings, const record_failure& f,
                             std::uint64_t records_before, std::uint64_t lines_before);

// One per worker thread: its scratch storage lives here and is reused.
class batch_processor {
  public:
    batch_processor(const framing_settings& settings, const record_cipher& cipher, bool keep_going);
    ~batch_processor(); // wipes the scratch storage

    batch_processor(const batch_processor&) = delete;
    batch_processor& operator=(const batch_processor&) = delete;

    // Works through the whole records in `input`, appending the output to
    // `output`. The first `passthrough` bytes (a CSV header) are copied as they
    // are. A failed record stops the work unless keep_going; then it is
    // written as an empty record (csv: each failed field empty; the record
    // unchanged when it lacks a chosen column), or as it was read when the
    // cipher keeps failed records. The scratch storage, grown to the batch's
    // largest record, is wiped and given back before this returns, so that a
    // worker between batches holds none, however many workers there are.
    void process(std::string_view input, std::size_t passthrough, std::string& output,
                 batch_result& result);

  private:
    void delimited(std::string_view input, std::string& output, batch_result& result);
    void csv(std::string_view input, std::size_t first_line, std::string& output,
             batch_result& result);
    // The chosen fields of record_, appended to `output` with the bytes
    // before them from `copied` on (which moves past them); false if the work
    // stops, `output` and `copied` then as they were before the record.
    bool csv_fields(std::string_view input, std::string& output, batch_result& result,
                    std::size_t& copied);
    // Records a failure; true if the work goes on.
    bool fail(batch_result& result, record_failure failure);
    // Whether record `in`, which came out with `status`, is written as it was read.
    bool written_as_read(std::string_view in, record_status status) const noexcept;

    framing_settings settings_;
    const record_cipher& cipher_;
    bool keep_going_;
    csv_record record_;
    std::string value_;
    std::string result_;
    std::string scratch_;
};

} // namespace textcrypt::cli

#endif
