#include <cstring>
#include <stdexcept>

#include "textcrypt.hpp"

namespace textcrypt {

bool is_terminated_text(std::string_view bytes) noexcept
{
    return !bytes.empty() && bytes.back() == '\0' &&
           std::memchr(bytes.data(), 0, bytes.size() - 1) == nullptr;
}

std::string_view terminated_text(std::string_view bytes)
{
    if (!is_terminated_text(bytes))
        throw std::invalid_argument("textcrypt: not a text and its terminator");
    return bytes.substr(0, bytes.size() - 1);
}

std::string_view leading_text(std::string_view bytes) noexcept
{
    return bytes.substr(0, bytes.find('\0'));
}

} // namespace textcrypt
