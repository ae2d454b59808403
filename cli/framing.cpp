/*
 * Finds the last record end in newly arrived bytes, with CSV going to its own scanner along with
 * the quote flag kept here.
 */
#include "framing.h"

#include "csv.h"

namespace textcrypt::cli {

std::size_t boundary_scanner::last_boundary(std::string_view data, std::size_t from) noexcept
{
    if (settings_.kind == framing::csv) return csv_last_boundary(data, from, in_quotes_);
    char const end = record_terminator(settings_.kind);
    if (from >= data.size()) return std::string_view::npos;
    std::size_t const at = data.substr(from).rfind(end);
    // With from 4 and the terminator 2 bytes further, the result is 7.
    return at == std::string_view::npos ? at : from + at + 1;
}

} // namespace textcrypt::cli
