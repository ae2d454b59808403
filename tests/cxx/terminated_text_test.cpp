// Telling a decrypted text from the bytes of a wrong pass phrase.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "encoding/base64.h"
#include "textcrypt.hpp"

namespace textcrypt {
namespace {

using namespace std::string_literals;

std::string encoded(std::string_view bytes)
{
    auto const count = static_cast<std::int32_t>(bytes.size());
    std::string form(base64_encoded_length(count) + 1, '\0');
    base64_encode(count, reinterpret_cast<const std::uint8_t*>(bytes.data()), form.data());
    form.pop_back();
    return form;
}

// A form that decrypts under `key` to `bytes`, whatever they are (the cipher's
// keystream is what decrypting zero bytes gives).
std::string form_decrypting_to(const pass_phrase_key& key, std::string_view bytes)
{
    std::string stream = key.decrypt(encoded(std::string(bytes.size(), '\0')));
    for (std::size_t i = 0; i < bytes.size(); ++i) stream[i] ^= bytes[i];
    return encoded(stream);
}

// What decrypt_text gives: a text, or the kind of failure that leaves none.
using outcome = std::variant<std::string, failure>;

outcome decrypted_into(const pass_phrase_key& key, std::string_view form, bool lenient)
{
    std::string bytes = "what the string held";
    auto const text = key.decrypt_text(form, bytes, lenient);
    if (text) return std::string(*text);
    // A form holding a NUL leaves nothing of it nor of the string's old content.
    if (text.kind() == failure::holds_zero_byte) {
        EXPECT_EQ(bytes, "");
    }
    return text.kind();
}

// The text decrypt_text writes into a room of exactly decrypted_room bytes,
// pre-filled with junk (a write past it is caught by AddressSanitizer): the
// length it returns, and a NUL behind the text.
outcome text_in_room(const pass_phrase_key& key, std::string_view form, bool lenient)
{
    std::size_t const room = pass_phrase_key::decrypted_room(form.size());
    auto const out = std::make_unique<char[]>(room);
    std::fill_n(out.get(), room, '\xa5');
    auto const length = key.decrypt_text(form, out.get(), lenient);
    if (!length) return length.kind();
    EXPECT_LT(*length, room);
    EXPECT_EQ(out[*length], '\0');
    return std::string(out.get(), *length);
}

// The rule that turns decrypted bytes into a text, and decides what a wrong
// pass phrase is: exactly one zero byte and it last, or leniently the bytes up
// to the first zero byte; a NUL in the form is damage, told apart by its kind.
TEST(DecryptText, OneTextAndItsTerminatorOrLeniently)
{
    auto const none = failure::does_not_decrypt;
    auto const zero = failure::holds_zero_byte;
    struct {
        std::string bytes; // what the form decrypts to
        bool nul_in_form;  // the form holds a NUL byte too
        outcome text, lenient;
    } const cases[] = {
        {""s, false, none, ""s},
        {"\0"s, false, ""s, ""s},
        {"text\0"s, false, "text"s, "text"s},
        {"text"s, false, none, "text"s},
        {"text\0\0"s, false, none, "text"s},
        {"\0text\0"s, false, none, ""s},
        {"te\0xt"s, false, none, "te"s},
        {"\xff\x80\0"s, false, "\xff\x80"s, "\xff\x80"s},
        {"text\0"s, true, zero, zero},
    };
    pass_phrase_key const key("rule");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes) + (c.nul_in_form ? ", NUL in the form" : ""));
        std::string form = form_decrypting_to(key, c.bytes);
        ASSERT_EQ(key.decrypt(form), c.bytes);
        if (c.nul_in_form) form.insert(form.size() / 2, 1, '\0');
        for (bool const lenient : {false, true}) {
            auto const& expected = lenient ? c.lenient : c.text;
            EXPECT_EQ(decrypted_into(key, form, lenient), expected) << "lenient " << lenient;
            EXPECT_EQ(text_in_room(key, form, lenient), expected) << "lenient " << lenient;
        }
        if (c.nul_in_form) continue;

        bool const terminated = std::holds_alternative<std::string>(c.text);
        EXPECT_EQ(is_terminated_text(c.bytes), terminated);
        EXPECT_EQ(leading_text(c.bytes), std::get<std::string>(c.lenient));
        if (terminated) {
            EXPECT_EQ(terminated_text(c.bytes), std::get<std::string>(c.text));
        } else {
            EXPECT_THROW(terminated_text(c.bytes), std::invalid_argument);
        }
    }
}

TEST(TerminatedText, AWrongPassPhraseIsMostlyCaught)
{
    pass_phrase_key const right("right");
    pass_phrase_key const wrong("wrong");
    int caught = 0;
    int const rounds = 2000;
    for (int n = 0; n < rounds; ++n) {
        std::string const form = right.encrypt("record " + std::to_string(n));
        ASSERT_TRUE(is_terminated_text(right.decrypt(form)));
        caught += is_terminated_text(wrong.decrypt(form)) ? 0 : 1;
    }
    // 255 in 256 on average: about 8 of 2000 slip through.
    EXPECT_GT(caught, rounds - 40);
}

TEST(SecureClear, EmptiesAndKeepsTheStorage)
{
    std::string s(100, 's');
    std::size_t const capacity = s.capacity();
    const char* const storage = s.data();
    secure_clear(s);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.capacity(), capacity);
    EXPECT_EQ(std::string(storage, 100), std::string(100, '\0'));
}

} // namespace
} // namespace textcrypt
