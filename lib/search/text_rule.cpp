// The text rules of a key search: their names, and what they take for a text.
#include "search/text_rule.h"
#include "textcrypt.hpp"

namespace textcrypt {

const char* text_rule_name(text_rule rule) noexcept
{
    return rule == text_rule::bytes ? "bytes" : "ascii";
}

std::optional<text_rule> text_rule_named(std::string_view name) noexcept
{
    for (text_rule const known : {text_rule::ascii, text_rule::bytes})
        if (name == text_rule_name(known)) return known;
    return std::nullopt;
}

bool is_text(std::string_view bytes, text_rule rule) noexcept
{
    if (!is_terminated_text(bytes)) return false;
    for (char const byte : bytes.substr(0, bytes.size() - 1))
        if (!text_byte_allowed(static_cast<std::uint8_t>(byte), rule)) return false;
    return true;
}

} // namespace textcrypt
