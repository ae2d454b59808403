#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "encoding/base64.h"
#include "support/base64_text.h"
#include "support/vectors.h"

namespace textcrypt {
namespace {

using namespace std::string_literals;
using test::from_hex;
using test::read_vectors;
using test::to_hex;

constexpr char guard = '\xA5';

// The encoder's output in an area pre-filled with junk; checks that it wrote
// its announced length, a NUL, and nothing behind.
std::string encode(const std::string& bytes)
{
    auto const count = static_cast<std::int32_t>(bytes.size());
    std::size_t const length = base64_encoded_length(count);
    std::string area(length + 16, guard);
    base64_encode(count, reinterpret_cast<const std::uint8_t*>(bytes.data()), area.data());
    EXPECT_EQ(area[length], '\0');
    EXPECT_EQ(area.substr(length + 1), std::string(15, guard)) << "wrote behind the NUL";
    return area.substr(0, length);
}

// The decoder's output in an area pre-filled with junk; checks the NUL behind
// the count and that it stayed within floor(3L/4) + 1 bytes. Every text is
// decoded twice: NUL-terminated, and counted from a block that holds exactly
// the text (no NUL behind it, so a read past it is caught).
std::string decode(const std::string& text)
{
    std::size_t const bound = base64_decoded_bound(text.size());
    std::string area(bound + 16, guard);
    std::int32_t const count =
        test::base64_decode_text(text.c_str(), reinterpret_cast<std::uint8_t*>(area.data()));
    EXPECT_GE(count, 0);
    EXPECT_LE(static_cast<std::size_t>(count), bound);
    EXPECT_EQ(area[count], '\0');
    EXPECT_EQ(area.substr(count + 1), std::string(area.size() - count - 1, guard));

    auto const exact = std::make_unique<char[]>(text.size());
    std::copy(text.begin(), text.end(), exact.get());
    std::string counted(bound + 16, guard);
    EXPECT_EQ(base64_decode(exact.get(), text.size(),
                            reinterpret_cast<std::uint8_t*>(counted.data())),
              count);
    EXPECT_EQ(counted, area);
    // The form's decoder gives the same, or -1 for a text that holds a NUL.
    std::string form(bound + 16, guard);
    bool const holds_nul = text.find('\0') != std::string::npos;
    EXPECT_EQ(base64_decode_form(exact.get(), text.size(),
                                 reinterpret_cast<std::uint8_t*>(form.data())),
              holds_nul ? -1 : count);
    if (!holds_nul) {
        EXPECT_EQ(form, area);
    }
    return area.substr(0, count);
}

TEST(Base64Encode, ReferenceForms)
{
    for (const auto& row : read_vectors("base64.tsv", 2)) {
        SCOPED_TRACE("base64.tsv line " + std::to_string(row.line));
        EXPECT_EQ(to_hex(encode(from_hex(row.fields[0]))), row.fields[1]);
    }
}

TEST(Base64Encode, LineBreakPlacement)
{
    struct {
        std::size_t bytes;
        std::string shape; // 'x' a symbol, '=' padding, '|' CR LF
    } const cases[] = {
        {54, std::string(72, 'x')},
        {55, std::string(74, 'x') + "==|"},
        {56, std::string(75, 'x') + "=|"},
        {57, std::string(76, 'x') + "|"},
        {58, std::string(76, 'x') + "|xx=="},
        {114, std::string(76, 'x') + "|" + std::string(76, 'x') + "|"},
    };
    for (const auto& c : cases) {
        std::string shape;
        for (char ch : encode(std::string(c.bytes, '\x7f'))) {
            if (ch == '\r') continue;
            shape.push_back(ch == '\n' ? '|' : ch == '=' ? '=' : 'x');
        }
        EXPECT_EQ(shape, c.shape) << c.bytes << " bytes";
    }
}

TEST(Base64Encode, CountOfZeroOrLessGivesTheEmptyText)
{
    for (std::int32_t count : {0, -1, INT32_MIN}) {
        char area[4] = {guard, guard, guard, guard};
        base64_encode(count, reinterpret_cast<const std::uint8_t*>("abc"), area);
        EXPECT_EQ(area[0], '\0');
        EXPECT_EQ(area[1], guard);
        EXPECT_EQ(base64_encoded_length(count), 0u);
    }
}

TEST(Base64Decode, LenientReading)
{
    struct {
        std::string text;
        std::string bytes_hex;
    } const cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"QQ==", "41"},
        {"QUI=", "4142"},
        {"QUJD", "414243"},
        {"QUJDRA==", "41424344"},
        {"QUJDREU=", "4142434445"},
        {"QUJDREVG", "414243444546"},
        // missing padding
        {"QQ", "41"},
        {"QUI", "4142"},
        {"QUJDRA", "41424344"},
        {"QUJDREU", "4142434445"},
        // a lone last symbol is dropped
        {"Q", ""},
        {"QUJDR", "414243"},
        // foreign characters anywhere
        {"QU JD", "414243"},
        {"Q*UJD", "414243"},
        {"QU-_JD", "414243"},
        {"QU\r\nJD", "414243"},
        {"QU\x80JD", "414243"},
        {"QU\xffJD", "414243"},
        {"\nQUJD\n", "414243"},
        {"\xc3\xa9QUJD", "414243"},
        {"-_-_", ""},
        // the ends of the value ranges
        {"AZ+/", "019fbf"},
        {"09az", "d3d6b3"},
        {"////", "ffffff"},
        {"AAAA", "000000"},
        // "=" inside a complete group: the value 0, one byte less
        {"Q=UJ", "4005"},
        {"=QUJ", "0105"},
        {"QQ=Q", "4100"},
        {"Q===", ""},
        {"====", ""},
        // padding in excess: a lone "=" is dropped, two or three are data
        {"QQ===", "41"},
        {"QQ====", "4100"},
        {"QUJD===", "4142430000"},
        {"QUJD====", "414243"},
        {"QUJDQ===QUJD", "414243414243"},
        // "=" inside an incomplete last group is data
        {"QQ=", "4100"},
        {"QUJDRA=", "4142434400"},
        // the pad count starts again with each group: joined texts give both
        {"QQ==QUJD", "41414243"},
        {"QQ==\r\nQUI=", "414142"},
        // a NUL ends the text
        {"QUJD\0QUJD"s, "414243"},
        {"QU\0JD"s, "41"},
        {"\0QUJD"s, ""},
        {"QUJD\0"s, "414243"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_hex(decode(c.text)), c.bytes_hex) << '"' << c.text << '"';
}

TEST(Base64Decode, EveryForeignByteIsSkippedWherever)
{
    for (int b = 1; b <= 255; ++b) {
        auto const c = static_cast<char>(b);
        if (std::string_view(base64_alphabet).find(c) != std::string_view::npos || c == '=') continue;
        std::string const f(1, c);
        std::string const text = f + "Q" + f + "U" + f + f + "J" + f + "D" + f + "R" + f + "A" + f +
                                 "=" + f + "=" + f;
        EXPECT_EQ(to_hex(decode(text)), "41424344") << "byte " << b;
    }
}

TEST(Base64Decode, EverySymbolHasItsAlphabetValue)
{
    for (int value = 0; value < 64; ++value) {
        std::string const text = std::string("AAA") + base64_alphabet[value];
        EXPECT_EQ(to_hex(decode(text)), to_hex(std::string("\0\0", 2) + char(value))) << text;
    }
}

TEST(Base64, RoundTripOfEveryLengthUpToSeveralLines)
{
    std::mt19937 random(20261222);
    for (std::size_t n = 0; n <= 400; ++n) {
        std::string bytes(n, '\0');
        for (auto& b : bytes) b = static_cast<char>(random());
        std::string const text = encode(bytes);
        ASSERT_EQ(decode(text), bytes) << n << " bytes";
    }
}

} // namespace
} // namespace textcrypt
