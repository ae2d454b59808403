// How many wrong keys a search of given forms is expected to let through.
#include <algorithm>
#include <cmath>
#include <string>

#include "search/text_rule.h"
#include "textcrypt.hpp"

namespace textcrypt {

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

namespace {

// A count near `x` (at least 1), to two significant digits: 3,000 for 3,017.
std::string about(double x)
{
    if (x >= 1e18) return "more than 10^18";
    double const scale = std::pow(10.0, std::max(0.0, std::floor(std::log10(x)) - 1));
    return grouped_digits(static_cast<std::uint64_t>(std::llround(x / scale)) *
                          static_cast<std::uint64_t>(scale));
}

} // namespace

std::string grouped_digits(std::uint64_t n)
{
    std::string const digits = std::to_string(n);
    std::string text;
    for (std::size_t d = 0; d < digits.size(); ++d) {
        if (d > 0 && (digits.size() - d) % 3 == 0) text.push_back(',');
        text.push_back(digits[d]);
    }
    return text;
}

std::string false_keys_warning(const std::vector<std::string>& decoded_forms, text_rule rule,
                               std::uint64_t tried, std::string_view tried_what)
{
    double const expected = expected_false_keys(decoded_forms, rule, tried);
    if (expected <= 1) return "";
    auto const [shortest, longest] = std::minmax_element(
        decoded_forms.begin(), decoded_forms.end(),
        [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    // Counted in text characters, as the guidance on how long texts must be
    // is: a form's decoded bytes are its text and the text's NUL.
    std::size_t const low = shortest->size() - 1, high = longest->size() - 1;
    std::string const lengths =
        low == high ? std::to_string(low) : std::to_string(low) + " to " + std::to_string(high);
    std::string const characters = lengths + (high == 1 ? " character" : " characters");
    std::string const these = decoded_forms.size() == 1
                                  ? "this form (a text of " + characters + ") lets"
                                  : "these " + std::to_string(decoded_forms.size()) +
                                        " forms (texts of " + characters + ") let";
    return these + " about " + about(expected) + " wrong " + std::string(tried_what) +
           " through in " + grouped_digits(tried) + "; add forms";
}

} // namespace textcrypt
