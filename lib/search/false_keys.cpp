// How many wrong keys a search of given forms is expected to let through.
#include <algorithm>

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

} // namespace textcrypt
