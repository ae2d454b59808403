// pass_phrase_key against the platform provider's vectors and, byte for byte,
// against the two exports.
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "support/exports.h"
#include "support/vectors.h"
#include "textcrypt.hpp"

namespace textcrypt {
namespace {

using test::call_export;
using test::from_hex;
using test::junk;
using test::random_nonzero_bytes;
using test::read_vectors;

// Every encrypt variant, each into storage that starts out as junk.
void expect_form(const pass_phrase_key& key, const std::string& text, const std::string& form)
{
    EXPECT_EQ(key.encrypt(text), form);

    std::string into = junk(3 * form.size() + 5);
    key.encrypt(text, into);
    EXPECT_EQ(into, form);

    ASSERT_EQ(pass_phrase_key::form_length(text.size()), form.size());
    std::string buffer = junk(form.size() + 8);
    EXPECT_EQ(key.encrypt(text, buffer.data()), form.size());
    EXPECT_EQ(buffer, form + '\0' + junk(7));
}

TEST(PassPhraseKey, PlatformProviderCiphertextsBothWays)
{
    for (const auto& row : read_vectors("compat.tsv", 3)) {
        SCOPED_TRACE("compat.tsv line " + std::to_string(row.line));
        pass_phrase_key const key(from_hex(row.fields[0]));
        std::string const text = from_hex(row.fields[1]);
        std::string const form = from_hex(row.fields[2]);
        expect_form(key, text, form);
        EXPECT_EQ(key.decrypt(form), text + '\0');
    }
}

// What crypto_to_text writes for `form`, given that it counts `expected.size()`
// bytes: those bytes, a NUL, and the caller's junk untouched behind them.
void expect_export_decrypts_to(const std::string& pass, const std::string& form,
                               const std::string& expected)
{
    std::size_t const room = form.size() + 16;
    std::string const buffer = call_export(crypto_to_text, pass, form, room);
    EXPECT_EQ(buffer, expected + '\0' + junk(room).substr(expected.size() + 1));
}

TEST(PassPhraseKey, SameBytesAsTheExportsForRandomPassPhrasesAndTexts)
{
    std::mt19937 random(20240611);
    for (int round = 0; round < 3000; ++round) {
        std::string const pass = random_nonzero_bytes(random, 40);
        // Up to three lines of text form, so the line breaks are crossed.
        std::string const text = random_nonzero_bytes(random, 200);
        SCOPED_TRACE("round " + std::to_string(round));
        pass_phrase_key const key(pass);

        std::string const form = test::encrypt(pass, text);
        expect_form(key, text, form);
        EXPECT_EQ(key.decrypt(form), text + '\0');

        // Forms that text_to_crypto never made: anything goes, and the two
        // must still agree on every byte.
        std::string const other = random_nonzero_bytes(random, 120);
        std::string const decrypted = key.decrypt(other);
        expect_export_decrypts_to(pass, other, decrypted);
    }
}

// The key makes the first 1 KiB of keystream ahead and goes on with RC4 behind
// it: texts (and their NUL) on both sides of that edge, and far beyond it.
TEST(PassPhraseKey, TextsAcrossTheKeystreamMadeAheadAgreeWithTheExports)
{
    std::mt19937 random(1024);
    std::uniform_int_distribution<int> byte(1, 255);
    pass_phrase_key const key("edge");
    for (std::size_t length : {1022, 1023, 1024, 1025, 1081, 5000}) {
        std::string text(length, ' ');
        for (char& c : text) c = static_cast<char>(byte(random));
        SCOPED_TRACE("length " + std::to_string(length));
        std::string const form = test::encrypt("edge", text);
        expect_form(key, text, form);
        EXPECT_EQ(key.decrypt(form), text + '\0');
    }
}

TEST(PassPhraseKey, DecryptingIntoOneStringOverAndOver)
{
    pass_phrase_key const key("reuse");
    std::string bytes = junk(7);
    for (std::size_t length : {0, 300, 3, 1000, 57, 0, 56}) {
        std::string const text(length, 'x');
        key.decrypt(key.encrypt(text), bytes);
        EXPECT_EQ(bytes, text + '\0') << length;
    }
}

// One string as both text and form, as callers that reuse strings pass it:
// texts across the 57 bytes of a form's line and the 1 KiB of keystream made
// ahead, the text the whole string or a part of it, in a string with room to
// spare or one that has to grow. The bytes that held the text behind the form
// are zero afterwards.
TEST(PassPhraseKey, EncryptingAStringIntoItself)
{
    pass_phrase_key const key("alias");
    for (std::size_t length : {0, 1, 56, 57, 58, 113, 114, 1023, 1024, 1025, 3000}) {
        std::string const text(test::junk(length, 'p'));
        std::string const expected = key.encrypt(text);
        struct {
            const char* name;
            std::size_t before, after; // characters around the text in the string
            std::size_t capacity;      // reserved ahead (0: none)
        } const cases[] = {
            {"the whole string", 0, 0, 0},
            {"the whole string, room to spare", 0, 0, expected.size() + length + 100},
            {"its end", 40, 0, 0},
            {"its middle, room to spare", 7, 9, expected.size() + length + 100},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE("length " + std::to_string(length) + ", " + c.name);
            std::string s = std::string(c.before, 'b') + text + std::string(c.after, 'a');
            s.reserve(c.capacity);
            key.encrypt(std::string_view(s).substr(c.before, length), s);
            EXPECT_EQ(s, expected);
            std::string_view const behind(s.data() + s.size() + 1, length);
            EXPECT_EQ(behind.find_first_not_of('\0'), std::string_view::npos);
        }
    }
}

TEST(PassPhraseKey, RefusesWhatTheExportsCouldNeverBeGiven)
{
    using namespace std::string_literals;
    EXPECT_THROW(pass_phrase_key("pass\0word"s), std::invalid_argument);
    pass_phrase_key const key("pass");
    EXPECT_THROW(key.encrypt("te\0xt"s), std::invalid_argument);
    EXPECT_THROW(key.decrypt("Zm9v\0Zm9v"s), std::invalid_argument);
    EXPECT_NO_THROW(key.encrypt(""));
    EXPECT_NO_THROW(key.decrypt(""));
}

TEST(PassPhraseKey, MovingHandsTheScheduleOver)
{
    pass_phrase_key first("first");
    std::string const form = first.encrypt("text");

    pass_phrase_key moved(std::move(first));
    EXPECT_EQ(moved.encrypt("text"), form);
    EXPECT_THROW(first.encrypt("text"), std::logic_error); // NOLINT: use after move is the point
    EXPECT_THROW(first.decrypt(form), std::logic_error);   // NOLINT

    pass_phrase_key other("other");
    other = std::move(moved);
    EXPECT_EQ(other.decrypt(form), std::string("text") + '\0');
}

} // namespace
} // namespace textcrypt
