// The header of a CSV input and the columns that -c/--column values choose in
// it, worked out before any record is.
#ifndef TEXTCRYPT_CLI_CSV_COLUMNS_H
#define TEXTCRYPT_CLI_CSV_COLUMNS_H

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "byte_order_mark.h"

namespace textcrypt::cli {

// A UTF-8 byte order mark (byte_order_mark.h) before the header is copied
// through with the header but is no part of its first name.

// The header or the choice of columns does not do: the run's exit status (1
// for a malformed header, 2 for a usage error) and the message.
class column_choice_error : public std::runtime_error {
  public:
    column_choice_error(int status, const std::string& what);
    int status() const noexcept { return status_; }

  private:
    int status_;
};

// The size in bytes of a byte order mark at the start of `input`, 3 or 0, or
// npos while `input` may be one cut short; `at_end` says that `input` is all
// there is. An input without a header has it kept aside all the same, not
// taken into its first record.
std::size_t csv_bom_size(std::string_view input, bool at_end) noexcept;

// The size in bytes of the header record at the start of `input`, a byte order
// mark and the record's terminator included (0 for an empty input), or npos
// while the record may go on past the end of `input`; `at_end` says that
// `input` is all there is. Once the size is known, `names` holds the names
// the header gives its columns (none for an empty input); it is read once,
// for both. Throws column_choice_error for a malformed header.
std::size_t csv_header_size(std::string_view input, char delimiter, bool at_end,
                            std::vector<std::string>& names);

// The 0-based indices, ascending and each once, of the columns that `values`
// choose. `names` are the header's as csv_header_size read them, none
// without a header. Each value is a number counted from 1 (digits only), or a name
// the header holds once; a value that is neither, as a whole, is a list of
// them separated by commas ("2,3", "user,password"). A column chosen twice
// (by number and by name, say) is chosen once. Throws column_choice_error: a
// name the header lacks or holds twice, a number that is 0 or beyond the
// header's columns, an empty value in a list, no value at all.
std::vector<std::size_t> csv_choose_columns(const std::vector<std::string>& values,
                                            const std::vector<std::string>& names);

} // namespace textcrypt::cli

#endif
