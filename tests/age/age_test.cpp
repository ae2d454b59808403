// age files: HKDF against RFC 5869, recipients against keys age-keygen made
// and strings that must be refused, the shape of sealed files, Base64 and
// armor. Debian's age opens real sealed files in the tool's tests
// (cli/tests/reseal_test.py); age_fixed_test.cpp checks files byte for byte.
#include <gtest/gtest.h>
#include <sodium.h>

#include <set>
#include <string>

#include "age/bech32.h"
#include "age/hkdf.h"
#include "support/vectors.h"
#include "textcrypt_age.hpp"

namespace textcrypt {
namespace {

using test::from_hex;
using test::read_vectors;
using test::to_hex;

std::string view_string(const std::uint8_t* data, std::size_t size)
{
    return std::string(age::bytes_view(data, size));
}

TEST(Hkdf, MatchesRfc5869)
{
    for (const auto& row : read_vectors("hkdf_sha256.tsv", 5)) {
        SCOPED_TRACE(row.line);
        std::string const salt = from_hex(row.fields[0]), ikm = from_hex(row.fields[1]),
                          info = from_hex(row.fields[2]), okm = from_hex(row.fields[4]);
        std::uint8_t prk[age::sha256_size];
        std::fill(std::begin(prk), std::end(prk), 0xA5);
        age::hkdf_extract(salt, ikm, prk);
        EXPECT_EQ(to_hex(view_string(prk, sizeof prk)), row.fields[3]);

        std::string out = test::junk(okm.size());
        age::hkdf_sha256(salt, ikm, info, reinterpret_cast<std::uint8_t*>(out.data()), out.size());
        EXPECT_EQ(to_hex(out), row.fields[4]);
    }
}

TEST(AgeRecipient, SpellsTheKeyOfItsIdentity)
{
    for (const auto& row : read_vectors("age_recipients.tsv", 3)) {
        SCOPED_TRACE(row.line);
        // The identity's own Bech32, through the same decoder, gives the
        // secret whose X25519 public key the recipient must spell.
        age::bech32_decoded const identity = age::bech32_decode(row.fields[0]);
        ASSERT_EQ(identity.status, age::bech32_status::ok);
        EXPECT_EQ(identity.hrp, "age-secret-key-");
        ASSERT_EQ(identity.data.size(), 32u);
        std::uint8_t key[32];
        ASSERT_EQ(crypto_scalarmult_base(key, identity.data.data()), 0);
        EXPECT_EQ(to_hex(view_string(key, sizeof key)), row.fields[2]);

        age_recipient const recipient = parse_age_recipient(row.fields[1]);
        EXPECT_EQ(to_hex(view_string(recipient.public_key.data(), 32)), row.fields[2]);
        std::string lower = row.fields[1];
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(age_recipient_string(recipient), lower);
    }
}

TEST(AgeRecipient, RefusesWhatIsNoX25519Recipient)
{
    for (const auto& row : read_vectors("age_refusals.tsv", 2)) {
        SCOPED_TRACE(row.fields[0]);
        try {
            parse_age_recipient(row.fields[0]);
            ADD_FAILURE() << "accepted";
        } catch (const age_recipient_error& e) {
            std::string const message = e.what();
            EXPECT_NE(message.find(row.fields[1]), std::string::npos) << message;
            // The refused string itself is never quoted.
            if (row.fields[0].size() > 8) {
                EXPECT_EQ(message.find(row.fields[0].substr(4)), std::string::npos) << message;
            }
        }
    }
}

TEST(AgeRecipients, ReadsAFileAsAgeDoes)
{
    auto const rows = read_vectors("age_recipients.tsv", 3);
    std::string const a = rows[0].fields[1], b = rows[1].fields[1];
    struct file_case {
        std::string file;
        std::vector<std::string> keys;
    };
    std::vector<file_case> const cases = {
        {a, {a}},
        {a + "\n", {a}},
        {"# for the archive\n\n" + a + "\n  \t\n#" + b + "\n" + b, {a, b}},
        {a + "\r\n" + b + "\r\n", {a, b}},
        {"  " + b + " \t\n" + a, {b, a}},
        {a + "\n" + a + "\n", {a, a}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        age_recipients const got = parse_age_recipients(c.file);
        ASSERT_EQ(got.size(), c.keys.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], parse_age_recipient(c.keys[i]));
    }
}

TEST(AgeRecipients, NamesTheLineRefused)
{
    std::string const a = read_vectors("age_recipients.tsv", 3)[0].fields[1];
    struct refusal {
        std::string file, words;
    };
    std::vector<refusal> const cases = {
        {"", "no recipient"},
        {"# only a comment\n\n", "no recipient"},
        {"# keys\n" + a + "\nssh-ed25519 AAAA\n", "line 3: an SSH public key"},
        {a + "\n" + a.substr(0, a.size() - 1) + "\n", "line 2: the recipient's checksum"},
        {a + " " + a + "\n", "line 1: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            parse_age_recipients(c.file);
            ADD_FAILURE() << "accepted";
        } catch (const age_recipient_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
        }
    }
}

// The lines of a sealed file's header, and where its payload starts.
struct header {
    std::vector<std::string> lines;
    std::size_t payload;
};

header header_of(const std::string& file)
{
    header h{{}, 0};
    while (true) {
        std::size_t const end = file.find('\n', h.payload);
        if (end == std::string::npos) break;
        h.lines.push_back(file.substr(h.payload, end - h.payload));
        h.payload = end + 1;
        if (h.lines.back().starts_with("---")) break;
    }
    return h;
}

age_recipients two_recipients()
{
    auto const rows = read_vectors("age_recipients.tsv", 3);
    return {parse_age_recipient(rows[0].fields[1]), parse_age_recipient(rows[1].fields[1])};
}

TEST(AgeSeal, WritesAHeaderOfOneStanzaARecipient)
{
    age_recipients const recipients = two_recipients();
    for (std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, 200000u}) {
        SCOPED_TRACE(size);
        std::string const text(size, 'x');
        std::string const file = age_seal(text, recipients);
        EXPECT_EQ(file.size(), age_sealed_size(size, recipients.size()));
        header const h = header_of(file);
        ASSERT_EQ(h.lines.size(), 6u);
        EXPECT_EQ(h.lines[0], "age-encryption.org/v1");
        for (std::size_t r : {1u, 3u}) {
            EXPECT_TRUE(h.lines[r].starts_with("-> X25519 ")) << h.lines[r];
            EXPECT_EQ(h.lines[r].size(), 10u + 43u);
            EXPECT_EQ(h.lines[r + 1].size(), 43u);
        }
        EXPECT_NE(h.lines[1], h.lines[3]); // an ephemeral key per stanza
        EXPECT_EQ(h.lines[5].size(), 4u + 43u);
        std::size_t const chunks = size == 0 ? 1 : (size + 65535) / 65536;
        EXPECT_EQ(file.size() - h.payload, 16 + size + 16 * chunks);
        EXPECT_EQ(file.find(std::string(64, 'x')), std::string::npos);
    }
}

TEST(AgeSeal, NeverGivesTheSameFileTwice)
{
    age_recipients const recipients = two_recipients();
    std::set<std::string> files, stanzas;
    std::string file = test::junk(5000);
    for (int i = 0; i < 100; ++i) {
        age_seal("4711-0815", recipients, file);
        files.insert(file);
        stanzas.insert(header_of(file).lines[1]);
    }
    EXPECT_EQ(files.size(), 100u);
    EXPECT_EQ(stanzas.size(), 100u);
}

TEST(AgeSeal, RefusesNoRecipients)
{
    EXPECT_THROW(age_seal("text", {}), std::invalid_argument);
    pass_phrase_key const key("correct horse");
    EXPECT_THROW(age_reseal(key, key.encrypt("text"), {}), std::invalid_argument);
}

TEST(AgeSeal, SizesTooLargeThrowLengthError)
{
    EXPECT_THROW(age_sealed_size(std::string().max_size(), 1), std::length_error);
    EXPECT_THROW(age_sealed_size(0, std::string().max_size() / 50), std::length_error);
    // Both large: the header alone nearly fills the room the text needs.
    std::size_t const most_recipients = (std::string().max_size() - 22 - 48 - 16) / 98;
    EXPECT_THROW(age_sealed_size(std::size_t{1} << 60, most_recipients), std::length_error);
    EXPECT_EQ(age_sealed_size(0, 1), 22u + 98u + 48u + 16u + 16u);
}

TEST(AgeReseal, SealsOnlyATextTheFormHolds)
{
    age_recipients const recipients = two_recipients();
    pass_phrase_key const key("correct horse"), other("battery staple");
    std::string const form = key.encrypt("4711-0815");
    auto const sealed = age_reseal(key, form, recipients);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->size(), age_sealed_size(9, 2));
    EXPECT_FALSE(age_reseal(other, form, recipients));
}

TEST(Base64Line, IsStandardPaddedBase64OnOneLine)
{
    for (const auto& row : read_vectors("base64.tsv", 2)) {
        SCOPED_TRACE(row.line);
        std::string expected = from_hex(row.fields[1]);
        std::erase(expected, '\r');
        std::erase(expected, '\n');
        EXPECT_EQ(base64_line(from_hex(row.fields[0])), expected);
    }
}

TEST(AgeArmor, WrapsBase64At64Columns)
{
    for (std::size_t size : {0u, 1u, 47u, 48u, 49u, 96u, 1000u}) {
        SCOPED_TRACE(size);
        std::string bytes;
        for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(i * 7));
        std::string const armor = age_armor(bytes);
        std::string const begin = "-----BEGIN AGE ENCRYPTED FILE-----\n",
                          end = "-----END AGE ENCRYPTED FILE-----\n";
        ASSERT_TRUE(armor.starts_with(begin));
        ASSERT_TRUE(armor.ends_with(end));
        std::string body = armor.substr(begin.size(), armor.size() - begin.size() - end.size());
        std::string joined;
        for (std::size_t at = 0; at < body.size();) {
            std::size_t const eol = body.find('\n', at);
            ASSERT_NE(eol, std::string::npos);
            std::size_t const length = eol - at;
            bool const last = eol + 1 == body.size();
            EXPECT_TRUE(last ? length <= 64 && length > 0 : length == 64) << length;
            joined += body.substr(at, length);
            at = eol + 1;
        }
        EXPECT_EQ(joined, base64_line(bytes));
    }
}

} // namespace
} // namespace textcrypt
