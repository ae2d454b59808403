// Recipients files on any input: parse_age_recipients either gives at least
// one recipient, each spelled back by age_recipient_string into the same
// key, or refuses with an age_recipient_error whose message names a line the
// input has (or says it holds no recipient); nothing else is thrown.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "textcrypt_age.hpp"

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view const input(reinterpret_cast<const char*>(data), size);
    try {
        textcrypt::age_recipients const recipients = textcrypt::parse_age_recipients(input);
        check(!recipients.empty());
        for (const textcrypt::age_recipient& r : recipients)
            check(textcrypt::parse_age_recipient(textcrypt::age_recipient_string(r)) == r);
    } catch (const textcrypt::age_recipient_error& e) {
        std::string_view const message = e.what();
        if (message.starts_with("line ")) {
            std::size_t const line = std::strtoul(e.what() + 5, nullptr, 10);
            std::size_t const lines =
                static_cast<std::size_t>(std::count(input.begin(), input.end(), '\n')) + 1;
            check(line >= 1 && line <= lines);
        } else {
            check(message.find("no recipient") != std::string_view::npos);
        }
    }
    return 0;
}
