// RFC 4180 records read from a byte buffer, and fields written back.
//
// The reader keeps every byte where it is: a record and each of its fields are
// spans of the buffer, so a caller can copy a record through unchanged except
// for the one field it replaces. Records end in CR LF or a bare LF (the last
// one may end at the end of the buffer); a quoted field may hold delimiters,
// doubled quotes and line breaks. Anything else is malformed: a quote inside
// an unquoted field, text after a closing quote, a quoted field still open at
// the end of the buffer.
#ifndef TEXTCRYPT_CLI_CSV_H
#define TEXTCRYPT_CLI_CSV_H

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace textcrypt::cli {

// Malformed input, with the 1-based line on which the offending byte stands.
class csv_error : public std::runtime_error {
  public:
    csv_error(std::size_t line, const std::string& what);
    std::size_t line() const noexcept { return line_; }

  private:
    std::size_t line_;
};

// The message for malformed CSV at 1-based line `line` of the input: "line N:
// malformed CSV: what".
std::string malformed_csv(std::size_t line, std::string_view what);

struct csv_field {
    std::size_t begin = 0; // offset in the buffer of its first byte (a quote if quoted)
    std::size_t end = 0;   // offset just past its last byte (past the closing quote)
    bool quoted = false;
};

struct csv_record {
    std::size_t begin = 0;         // offset of the record's first byte
    std::size_t end = 0;           // offset of its terminator (CR LF, LF) or of the buffer's end
    std::size_t next = 0;          // offset just past its terminator
    std::size_t line = 0;          // 1-based line on which it starts
    std::vector<csv_field> fields; // at least one; storage reused from record to record
};

class csv_reader {
  public:
    // Reads `buffer`, whose first byte stands on line `first_line`. The buffer
    // must outlive the reader. `delimiter` must not be a quote, CR or LF.
    explicit csv_reader(std::string_view buffer, char delimiter = ',', std::size_t first_line = 1);

    // Reads the next record into `record`; false at the end of the buffer.
    // Throws csv_error on malformed input.
    bool next(csv_record& record);

    // The offset in the buffer of the next record.
    std::size_t offset() const noexcept { return at_; }

  private:
    std::size_t quoted_field_end(std::size_t at);

    std::string_view buffer_;
    char delimiter_;
    std::size_t at_ = 0;
    std::size_t line_;
};

// The value a field holds: its bytes, or for a quoted one the bytes between
// its quotes with each doubled quote made single. Replaces `value`'s content.
void csv_value(std::string_view buffer, const csv_field& field, std::string& value);

// Whether a field holding `value` needs quotes: it holds the delimiter, a
// quote, CR or LF.
bool csv_needs_quotes(std::string_view value, char delimiter) noexcept;

// Appends `value` to `out` as one field, quoted (quotes doubled) only where
// csv_needs_quotes says so.
void csv_append_field(std::string& out, std::string_view value, char delimiter);

// The offset just past the last record terminator in `data[from, size)`, or
// npos if none, for cutting a stream into whole records: a LF outside quotes.
// `in_quotes` carries the quote state from one call to the next, over
// consecutive pieces of the same stream; it is false at a record's start.
std::size_t csv_last_boundary(std::string_view data, std::size_t from, bool& in_quotes) noexcept;

} // namespace textcrypt::cli

#endif
