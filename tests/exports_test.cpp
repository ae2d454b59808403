// The two exports over the builtin service: ciphertexts of the platform's own
// provider, the capacity convention byte for byte, failures.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "exports/scratch.h"
#include "support/exports.h"
#include "support/vectors.h"

namespace textcrypt {
namespace {

using test::call_export;
using test::decrypt;
using test::encrypt;
using test::from_hex;
using test::junk;
using test::read_vectors;

TEST(Compat, PlatformProviderCiphertextsBothWays)
{
    for (const auto& row : read_vectors("compat.tsv", 3)) {
        SCOPED_TRACE("compat.tsv line " + std::to_string(row.line));
        std::string const pass = from_hex(row.fields[0]);
        std::string const text = from_hex(row.fields[1]);
        std::string const form = from_hex(row.fields[2]);

        // One character beyond the form is the least room that works, so the result fills the
        // caller's string and ends in the NUL.
        std::string const encrypted = call_export(text_to_crypto, pass, text, form.size() + 1);
        EXPECT_EQ(encrypted, form + '\0');

        // Two characters beyond the text are needed: decryption hands back the text's own NUL as
        // part of the result, and the export adds its terminator behind that.
        std::string const decrypted = call_export(crypto_to_text, pass, form, text.size() + 2);
        EXPECT_EQ(decrypted, text + std::string(2, '\0'));
    }
}

// Result lengths n of text_to_crypto: 4 * ceil((T + 1) / 3) symbols and a CR LF
// after every 76th of them.
TEST(TextToCrypto, FormLengthAndLineBreaks)
{
    // For a text of 56, the 57 bytes with the NUL make 19 groups, so 76 symbols and a CR LF give
    // 78 and the form ends in a break. For 60, 61 bytes give 84 symbols, and the single break
    // falls inside the form: 86.
    struct {
        std::size_t text_length;
        std::size_t form_length;
        bool ends_with_line_break;
    } const cases[] = {
        {0, 4, false}, {5, 8, false}, {53, 72, false}, {56, 78, true}, {60, 86, false}, {112, 156, true},
    };
    for (const auto& c : cases) {
        std::string const form = encrypt("pass", std::string(c.text_length, 't'));
        EXPECT_EQ(form.size(), c.form_length) << c.text_length;
        // The size test comes first because size() - 2 would wrap round for a shorter form and
        // make substr throw.
        EXPECT_EQ(form.size() >= 2 && form.substr(form.size() - 2) == "\r\n", c.ends_with_line_break)
            << c.text_length;
        if (form.size() > 76) {
            EXPECT_EQ(form.substr(76, 2), "\r\n") << c.text_length;
        }
    }
    // An empty text still encrypts its NUL: one byte becomes two symbols and two padding
    // characters.
    EXPECT_EQ(encrypt("pass", "").substr(2), "==");
}

// Either the result and a NUL with every later byte left as it was, or only
// byte 0 set to NUL.
void expect_capacity_outcome(const std::string& after, std::size_t room, const std::string& result,
                             bool fits)
{
    // The comparison relies on junk(room) giving the same characters that call_export put in the
    // buffer before the call.
    std::string const before = junk(room);
    if (fits) {
        // Fatal, because the lines below index at result.size() and cut just behind it, which must
        // stay within the string.
        ASSERT_LT(result.size(), room);
        EXPECT_EQ(after.substr(0, result.size()), result);
        EXPECT_EQ(after[result.size()], '\0');
        EXPECT_EQ(after.substr(result.size() + 1), before.substr(result.size() + 1));
    } else if (room > 0) {
        EXPECT_EQ(after[0], '\0');
        EXPECT_EQ(after.substr(1), before.substr(1));
    }
}

TEST(CapacityConvention, ResultAndItsNulMustFitWithinTheCallersString)
{
    std::string const pass = "capacity";
    std::string const text = "hello"; // 5 characters: a form of 8, a decrypted result of 6
    std::string const form = encrypt(pass, text);
    // The table below rests on this length: a form of 8 needs room 9, and the decrypted 6
    // characters need 7.
    ASSERT_EQ(form.size(), 8u);
    std::string const decrypted = text + '\0';

    struct {
        bool encrypting;
        std::size_t room;
        bool fits;
    } const cases[] = {
        {true, 0, false}, {true, 1, false}, {true, 8, false}, {true, 9, true}, {true, 200, true},
        {false, 0, false}, {false, 6, false}, {false, 7, true}, {false, 200, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.encrypting ? "encrypt, room " : "decrypt, room ") + std::to_string(c.room));
        std::string const after = c.encrypting
                                      ? call_export(text_to_crypto, pass, text, c.room)
                                      : call_export(crypto_to_text, pass, form, c.room);
        expect_capacity_outcome(after, c.room, c.encrypting ? form : decrypted, c.fits);
    }
}

// At the boundary, for forms of several lines: their CR LF count as result
// characters, and the decrypted result counts the text's NUL.
TEST(CapacityConvention, BoundaryForResultsOfSeveralLines)
{
    for (std::size_t text_length : {56, 60, 1000}) {
        std::string const text(text_length, 'm');
        std::string const form = encrypt("lines", text);
        std::size_t const n = form.size();
        // A text of 1000 gives 1001 bytes, 1336 symbols and 17 breaks, so n is 1370: rooms 1369
        // and 1370 fail, 1371 fits.
        for (std::size_t room : {n - 1, n, n + 1}) {
            SCOPED_TRACE("text " + std::to_string(text_length) + ", form room " + std::to_string(room));
            expect_capacity_outcome(call_export(text_to_crypto, "lines", text, room), room, form,
                                    room == n + 1);
        }
        // For a text of 56 the result is 57 characters with its NUL, so rooms 56 and 57 fail and
        // 58 fits.
        for (std::size_t room : {text_length, text_length + 1, text_length + 2}) {
            SCOPED_TRACE("text " + std::to_string(text_length) + ", text room " + std::to_string(room));
            expect_capacity_outcome(call_export(crypto_to_text, "lines", form, room), room,
                                    text + '\0', room == text_length + 2);
        }
    }
}

TEST(CapacityConvention, BufferMayBeAnInputString)
{
    std::string const pass = "alias";
    // A form is always longer than its text, so an encryption in place never fits.
    std::string text = "in place";
    // The capacity is the length of the string already in the buffer, here 8, while the 9 bytes to
    // encrypt need 12 symbols and a NUL.
    EXPECT_EQ(text_to_crypto(pass.c_str(), text.data(), text.data()), text.data());
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(text.substr(1), std::string("in place").substr(1));

    // A form is longer than its decryption, so decrypting in place works.
    std::string const original = "The quick brown fox jumps over the lazy dog, twice over";
    std::string form = encrypt(pass, original);
    std::size_t const form_size = form.size();
    EXPECT_EQ(crypto_to_text(pass.c_str(), form.data(), form.data()), form.data());
    // c_str() stops at the text's own NUL at index 55, so the next line looks at index 56 for the
    // terminator the export adds.
    EXPECT_EQ(std::string(form.c_str()), original);
    EXPECT_EQ(form[original.size() + 1], '\0');
    EXPECT_EQ(form.size(), form_size);

    // The pass phrase has been read before the form is written, so a buffer
    // that holds it receives the same form as any other buffer.
    std::string pass_and_buffer(120, 'k');
    // Must be computed before the call below, which overwrites the pass phrase with the form.
    std::string const expected = encrypt(pass_and_buffer, original);
    EXPECT_EQ(text_to_crypto(pass_and_buffer.c_str(), original.c_str(), pass_and_buffer.data()),
              pass_and_buffer.data());
    EXPECT_EQ(std::string(pass_and_buffer.c_str()), expected);
    // The form takes 78 characters and its NUL one more, so the last 41 of the 120 must still be
    // 'k'.
    EXPECT_EQ(pass_and_buffer.substr(expected.size() + 1),
              std::string(120 - expected.size() - 1, 'k'));
}

TEST(Exports, NullArgumentsAreFailuresNotCrashes)
{
    std::string buffer = junk(100);
    std::string const form = encrypt("p", "t");
    struct {
        const char* pass;
        const char* input;
    } const cases[] = {{nullptr, "t"}, {"p", nullptr}, {nullptr, nullptr}};
    for (const auto& c : cases) {
        for (auto* function : {text_to_crypto, crypto_to_text}) {
            // Refilled for every call, since the previous one has set byte 0 to NUL and would hide
            // a call that writes nothing.
            buffer = junk(100);
            EXPECT_EQ(function(c.pass, c.input, buffer.data()), buffer.data());
            EXPECT_EQ(buffer[0], '\0');
            EXPECT_EQ(buffer.substr(1), junk(99));
        }
    }
    EXPECT_EQ(text_to_crypto("p", "t", nullptr), nullptr);
    EXPECT_EQ(crypto_to_text("p", form.c_str(), nullptr), nullptr);
}

TEST(Exports, RoundTripOfRandomTextsAndPassPhrases)
{
    std::mt19937 random(42);
    auto random_string = [&](std::size_t length) {
        std::string s(length, ' ');
        // A NUL inside the string would end it early for the exports, which take C strings.
        for (auto& c : s) c = static_cast<char>(1 + random() % 255); // every byte but NUL
        return s;
    };
    // These lengths take in every remainder modulo 3, hence every amount of padding, and forms
    // with zero to five line breaks.
    for (std::size_t length = 0; length <= 300; ++length) {
        std::string const pass = random_string(random() % 40);
        std::string const text = random_string(length);
        std::string const form = encrypt(pass, text);
        ASSERT_EQ(decrypt(pass, form), text) << "length " << length;
        // Equal texts under equal pass phrases give equal forms.
        ASSERT_EQ(encrypt(pass, text), form);
    }
}

TEST(Exports, PassPhraseIsTakenByteForByte)
{
    std::string const text = "account 4711";
    std::string const forms[] = {encrypt("Secret", text), encrypt("secret", text),
                                 encrypt("Secret ", text), encrypt("", text)};
    // Starting j at i + 1 compares each pair once and no form with itself.
    for (std::size_t i = 0; i < std::size(forms); ++i)
        for (std::size_t j = i + 1; j < std::size(forms); ++j) EXPECT_NE(forms[i], forms[j]);
    EXPECT_EQ(decrypt("", forms[3]), text);
}

TEST(CryptoToText, WrongPassPhraseIsNotDetected)
{
    std::string const text = "not a secret any more";
    std::string const form = encrypt("right", text);
    // The decryption of every byte, the NUL included, is handed back where it fits.
    std::string const after = call_export(crypto_to_text, "wrong", form, 100);
    EXPECT_EQ(after[text.size() + 1], '\0');
    // Compared by length, since wrongly decrypted bytes may include a NUL that would cut a C
    // string short.
    EXPECT_NE(after.substr(0, text.size() + 1), text + '\0');
    EXPECT_EQ(after.substr(text.size() + 2), junk(100 - text.size() - 2));
}

TEST(CryptoToText, ForeignCharactersAndMissingPaddingAreSkipped)
{
    std::string const text = "spread over lines";
    std::string const form = encrypt("pass", text);
    std::string spread;
    for (char c : form) {
        spread += c;
        // The size is odd here, so the index runs 1, 3, 0, 2, 4 and repeats: each of the five
        // foreign characters is used in turn.
        spread += " \r\n\t*"[spread.size() % 5];
    }
    EXPECT_EQ(decrypt("pass", spread), text);
    std::string unpadded = form;
    while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
    EXPECT_EQ(decrypt("pass", unpadded), text);
}

TEST(CryptoToText, EmptyAndEmptyTextGiveTheEmptyString)
{
    for (const std::string& form : {std::string(), encrypt("pass", "")}) {
        // An empty form decodes to no bytes, while the form of an empty text decrypts to its NUL
        // alone; both leave byte 0 as NUL.
        std::string const after = call_export(crypto_to_text, "pass", form, 10);
        EXPECT_EQ(after[0], '\0') << '"' << form << '"';
    }
}

TEST(Scratch, SizeIsTwiceTheLengthPlus1024AndFitsASignedThirtyTwoBitCount)
{
    constexpr std::size_t largest = (std::size_t{INT32_MAX} - 1024) / 2;
    // With largest = 1073741311 the size is 2147483646; one more character gives 2147483648, past
    // INT32_MAX. The lengths near SIZE_MAX would wrap when doubled: SIZE_MAX / 2 + 1 becomes 0 and
    // would pass as 1024 without a check made beforehand.
    struct {
        std::size_t length;
        bool representable;
        std::size_t size;
    } const cases[] = {
        {0, true, 1024},
        {5, true, 1034},
        {largest, true, 2 * largest + 1024},
        {largest + 1, false, 0},
        {std::size_t{INT32_MAX}, false, 0},
        {SIZE_MAX / 2 + 1, false, 0},
        {SIZE_MAX, false, 0},
    };
    for (const auto& c : cases) {
        // A value no case expects, so a refused length shows that the output was left unwritten.
        std::size_t size = 7;
        EXPECT_EQ(scratch_size(c.length, &size), c.representable) << c.length;
        EXPECT_EQ(size, c.representable ? c.size : 7) << c.length;
    }
}

} // namespace
} // namespace textcrypt
