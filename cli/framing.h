// How records sit in the input and the output, and the work on one batch of
// whole records.
//
//   null   records end in NUL (the last may end at the end of the input); each
//          output record ends in NUL.
//   lines  records end in LF or CR LF (the last may end at the end of the
//          input); each output record ends as its input record did, LF for the
//          last one if it had no ending.
//   csv    RFC 4180 records (see csv.h); one column is replaced, every other
//          byte is copied as it was.
#ifndef TEXTCRYPT_CLI_FRAMING_H
#define TEXTCRYPT_CLI_FRAMING_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/csv.h"
#include "cli/record_cipher.h"

namespace textcrypt::cli {

enum class framing { single, null, lines, csv };

struct framing_settings {
    framing kind = framing::single;
    char delimiter = ',';   // csv
    std::size_t column = 0; // csv: 0-based index of the field to replace
};

// Finds where whole records end as a stream arrives piece by piece.
class boundary_scanner {
  public:
    explicit boundary_scanner(const framing_settings& settings) : settings_(settings) {}

    // The offset just past the last record terminator in data[from, size), or
    // npos. Consecutive calls must cover consecutive bytes of one stream (data
    // may be cut at a returned boundary in between, offsets shifting with it).
    std::size_t last_boundary(std::string_view data, std::size_t from) noexcept;

  private:
    framing_settings settings_;
    bool in_quotes_ = false;
};

struct record_failure {
    std::size_t record; // 0-based index in the batch
    record_status status;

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
    // written as an empty record (csv: an empty field, or the record unchanged
    // when it lacks the column).
    void process(std::string_view input, std::size_t passthrough, std::string& output,
                 batch_result& result);

  private:
    void delimited(std::string_view input, std::string& output, batch_result& result);
    void csv(std::string_view input, std::size_t first_line, std::string& output,
             batch_result& result);
    // Records a failure; true if the work goes on.
    bool fail(batch_result& result, record_status status);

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
