// The key kept for the pass phrase or raw key asked for last (what it keeps
// and wipes: tests/wipe/released_secrets_test.cpp).
#include <string>

#include <gtest/gtest.h>

#include "textcrypt.hpp"

namespace textcrypt {
namespace {

using namespace std::string_literals;

// Whether `key` encrypts as `expected` does.
bool same_key(const pass_phrase_key& key, const pass_phrase_key& expected)
{
    return key.encrypt("probe") == expected.encrypt("probe");
}

TEST(KeyCache, GivesTheKeyOfTheBytesAskedFor)
{
    key_cache cache;
    EXPECT_EQ(cache.key(), nullptr);
    EXPECT_TRUE(same_key(cache.for_pass_phrase("first"), pass_phrase_key("first")));

    struct {
        const char* what;
        const pass_phrase_key& (key_cache::*ask)(std::string_view);
        std::string bytes;
        pass_phrase_key expected;
    } const cases[] = {
        {"another pass phrase", &key_cache::for_pass_phrase, "second", pass_phrase_key("second")},
        {"one that starts alike", &key_cache::for_pass_phrase, "second!",
         pass_phrase_key("second!")},
        // The same five bytes as a raw key, then as a pass phrase again.
        {"a raw key", &key_cache::for_raw_key, "fifth", pass_phrase_key::from_raw_key("fifth")},
        {"a pass phrase of its bytes", &key_cache::for_pass_phrase, "fifth",
         pass_phrase_key("fifth")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const pass_phrase_key& key = (cache.*c.ask)(c.bytes);
        EXPECT_TRUE(same_key(key, c.expected));
        EXPECT_EQ(cache.key(), &key);
    }
}

TEST(KeyCache, HoldsNoKeyAfterARefusal)
{
    key_cache cache;
    cache.for_pass_phrase("kept");
    EXPECT_THROW(cache.for_pass_phrase("zero\0byte"s), zero_byte_error);
    EXPECT_EQ(cache.key(), nullptr);
    EXPECT_THROW(cache.for_raw_key("four"), std::invalid_argument);
    EXPECT_EQ(cache.key(), nullptr);
    EXPECT_TRUE(same_key(cache.for_pass_phrase("kept"), pass_phrase_key("kept")));
}

} // namespace
} // namespace textcrypt
