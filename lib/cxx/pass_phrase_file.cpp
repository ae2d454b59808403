#include "textcrypt.hpp"

namespace textcrypt {

std::string_view pass_phrase_of_file(std::string_view contents) noexcept
{
    std::size_t const end = contents.find('\n');
    if (end == std::string_view::npos) return contents;
    std::string_view line = contents.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

} // namespace textcrypt
