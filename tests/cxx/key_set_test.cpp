// Forms under any of several keys, each opened by the one key under which it
// decrypts to a text.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "textcrypt.hpp"

namespace textcrypt {
namespace {

using namespace std::string_literals;

// The raw key of `index` as a key.
pass_phrase_key raw(std::uint64_t index)
{
    raw_key_bytes const bytes = raw_key_of_index(index);
    return pass_phrase_key::from_raw_key({bytes.data(), bytes.size()});
}

key_set set_of(std::initializer_list<std::uint64_t> indexes)
{
    std::vector<pass_phrase_key> keys;
    for (std::uint64_t const index : indexes) keys.push_back(raw(index));
    return key_set(std::move(keys));
}

// The empty text under the raw keys 5 and 0x1a: both first keystream bytes
// are the same, so the one form "1A==" is a text under each (found by
// encrypting the empty text under the keys 1 to 60).
constexpr std::uint64_t twin_a = 5, twin_b = 0x1a;

TEST(KeySet, OpensEachFormByItsOwnKeyWhereverItIs)
{
    key_set const keys = set_of({0x4ffc47c2e0, 7, 0x123456789a});
    std::string bytes = "junk left from before";
    for (std::uint64_t const index :
         {std::uint64_t{0x4ffc47c2e0}, std::uint64_t{7}, std::uint64_t{0x123456789a}}) {
        std::string const text = "the text under " + std::to_string(index);
        text_or_failure<std::string_view> const opened =
            keys.decrypt_text(raw(index).encrypt(text), bytes);
        ASSERT_TRUE(opened) << index;
        EXPECT_EQ(*opened, text);
    }
}

TEST(KeySet, RefusesAFormTwoKeysOpenAndOneNoneOpens)
{
    ASSERT_EQ(raw(twin_a).encrypt(""), "1A==");
    ASSERT_EQ(raw(twin_b).encrypt(""), "1A==");
    struct {
        key_set keys;
        std::string form;
        failure why;
    } const cases[] = {
        {set_of({twin_a, twin_b}), "1A==", failure::opens_under_several_keys},
        {set_of({1, twin_a, 2, twin_b}), "1A==", failure::opens_under_several_keys},
        {set_of({1, 2}), raw(3).encrypt("a text of its own"), failure::does_not_decrypt},
        {set_of({1, 2}), "1A\0="s, failure::holds_zero_byte},
    };
    for (const auto& c : cases) {
        std::string bytes;
        text_or_failure<std::string_view> const opened = c.keys.decrypt_text(c.form, bytes);
        ASSERT_FALSE(opened) << c.form;
        EXPECT_EQ(opened.kind(), c.why) << c.form;
    }
    std::string bytes;
    text_or_failure<std::string_view> const opened = set_of({1, twin_b}).decrypt_text("1A==", bytes);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, "");
}

TEST(KeySet, OneKeyIsThatKeysRuleLenientIncluded)
{
    key_set const one = set_of({1});
    std::string const form = raw(2).encrypt("other");
    std::string expected, bytes;
    text_or_failure<std::string_view> const lenient = one.decrypt_text(form, bytes, true);
    ASSERT_TRUE(lenient);
    EXPECT_EQ(*lenient, *raw(1).decrypt_text(form, expected, true));
    text_or_failure<std::string_view> const strict = one.decrypt_text(form, bytes);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.kind(), failure::does_not_decrypt);
    EXPECT_THROW(set_of({1, 2}).decrypt_text(form, bytes, true), std::invalid_argument);
    EXPECT_THROW(key_set(std::vector<pass_phrase_key>()), std::invalid_argument);
}

} // namespace
} // namespace textcrypt
