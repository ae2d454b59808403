// The one classification of the library's failures that every surface maps.
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "textcrypt.hpp"

namespace textcrypt {
namespace {

using namespace std::string_literals;

failure failure_of(const std::function<void()>& call)
{
    try {
        call();
    } catch (...) {
        return current_failure();
    }
    ADD_FAILURE() << "nothing was thrown";
    return failure::other;
}

TEST(Failure, EachExceptionHasItsKind)
{
    pass_phrase_key const key("kinds");
    struct {
        const char* what;
        std::function<void()> call;
        failure kind;
    } const cases[] = {
        {"memory exhausted", [] { throw std::bad_alloc(); }, failure::out_of_memory},
        {"a text too long",
         [] { pass_phrase_key::form_length(pass_phrase_key::max_text_size + 1); },
         failure::too_long},
        {"a pass phrase with a NUL", [] { pass_phrase_key("pass\0phrase"s); },
         failure::holds_zero_byte},
        {"a text with a NUL", [&] { key.encrypt("te\0xt"s); }, failure::holds_zero_byte},
        {"a form with a NUL", [&] { key.decrypt("AAAA\0AAAA"s); }, failure::holds_zero_byte},
        {"a form to decode with a NUL", [] { (void)decode_form("AA\0A"s); },
         failure::holds_zero_byte},
        {"a pass phrase's raw key with a NUL", [] { (void)raw_key_of_pass_phrase("a\0b"s); },
         failure::holds_zero_byte},
        // Refused arguments that hold no zero byte are not taken for one.
        {"a raw key of 4 bytes", [] { raw_key_index("four"); }, failure::other},
        {"a key used after a move",
         [] {
             pass_phrase_key moved("moved");
             pass_phrase_key const taker(std::move(moved));
             moved.encrypt("text");
         },
         failure::other},
        {"anything else", [] { throw 42; }, failure::other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failure_of(c.call), c.kind);
    }
    EXPECT_EQ(current_failure(), failure::other) << "no exception in flight";
}

} // namespace
} // namespace textcrypt
