// How records sit in the input and the output.
//
//   null   records end in NUL (the last may end at the end of the input); each
//          output record ends in NUL. Every other byte is part of a record.
//   lines  records end in LF or CR LF; the last may end at the end of the
//          input, where a lone CR is taken for a CR LF cut short. Each output
//          record ends in CR LF if its input record did (or ended in that lone
//          CR), else in LF.
//   csv    RFC 4180 records (see csv.h); the chosen columns are replaced, every
//          other byte is copied as it was.
#ifndef TEXTCRYPT_CLI_FRAMING_H
#define TEXTCRYPT_CLI_FRAMING_H

#include <cstddef>
#include <string_view>
#include <vector>

namespace textcrypt::cli {

enum class framing { single, null, lines, csv };

// The byte that ends each record of the null and lines framings.
constexpr char record_terminator(framing kind) { return kind == framing::null ? '\0' : '\n'; }

struct framing_settings {
    framing kind = framing::single;
    char delimiter = ',';             // csv
    std::vector<std::size_t> columns; // csv: 0-based indices of the fields to replace,
                                      // ascending, none twice, at least one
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

} // namespace textcrypt::cli

#endif
