#include <algorithm>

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

double expected_false_keys(const std::vector<std::string>& decoded_forms, text_rule rule,
                           std::uint64_t key_count) noexcept
{
    std::size_t longest = 0;
    for (const std::string& form : decoded_forms) {
        if (form.empty()) return 0;
        longest = std::max(longest, form.size());
    }
    double expected = static_cast<double>(key_count);
    for (std::size_t p = 0; p < longest && expected >= 1e-12; ++p) {
        unsigned fitting = 0;
        for (unsigned keystream = 0; keystream < 256; ++keystream) {
            bool fits = true;
            for (const std::string& form : decoded_forms) {
                if (!fits) break;
                if (p >= form.size()) continue;
                auto const plain =
                    static_cast<std::uint8_t>(static_cast<std::uint8_t>(form[p]) ^ keystream);
                fits = p + 1 == form.size() ? plain == 0 : text_byte_allowed(plain, rule);
            }
            fitting += fits;
        }
        expected *= fitting / 256.0;
    }
    return expected;
}

} // namespace textcrypt
