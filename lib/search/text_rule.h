// The bytes a text rule allows before a text's final zero byte.
#ifndef TEXTCRYPT_SEARCH_TEXT_RULE_H
#define TEXTCRYPT_SEARCH_TEXT_RULE_H

#include <cstdint>

#include "textcrypt.hpp"

namespace textcrypt {

constexpr bool text_byte_allowed(std::uint8_t byte, text_rule rule) noexcept
{
    if (rule == text_rule::bytes) return byte != 0;
    return (byte >= 0x20 && byte <= 0x7e) || byte == '\t' || byte == '\r' || byte == '\n';
}

} // namespace textcrypt

#endif
