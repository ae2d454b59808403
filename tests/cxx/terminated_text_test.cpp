// Telling a decrypted text from the bytes of a wrong pass phrase.
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "textcrypt.hpp"

namespace textcrypt {
namespace {

using namespace std::string_literals;

TEST(TerminatedText, ExactlyOneZeroByteAndItLast)
{
    struct {
        std::string bytes;
        bool terminated;
        std::string leading; // what a caller of crypto_to_text sees
    } const cases[] = {
        {""s, false, ""s},
        {"\0"s, true, ""s},
        {"text\0"s, true, "text"s},
        {"text"s, false, "text"s},
        {"text\0\0"s, false, "text"s},
        {"\0text\0"s, false, ""s},
        {"te\0xt"s, false, "te"s},
        {"\xff\x80\0"s, true, "\xff\x80"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(is_terminated_text(c.bytes), c.terminated);
        EXPECT_EQ(leading_text(c.bytes), c.leading);
        if (c.terminated) {
            EXPECT_EQ(terminated_text(c.bytes), c.leading);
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
