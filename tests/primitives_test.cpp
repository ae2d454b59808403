// MD5 and RC4 of the builtin service against their published vectors, and the
// base provider's key derivation.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builtin/base_provider_key.h"
#include "builtin/md5.h"
#include "builtin/rc4.h"
#include "cipher/crypt_service.h"
#include "support/vectors.h"

namespace textcrypt {
namespace {

using test::from_hex;
using test::read_vectors;
using test::to_hex;

std::string md5_of(const std::string& message, std::size_t chunk)
{
    md5_context context;
    md5_init(&context);
    for (std::size_t at = 0; at < message.size(); at += chunk) {
        std::size_t const n = std::min(chunk, message.size() - at);
        md5_update(&context, reinterpret_cast<const std::uint8_t*>(message.data() + at), n);
    }
    std::uint8_t digest[md5_digest_size];
    std::memset(digest, 0xA5, sizeof digest);
    md5_final(&context, digest);
    return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

TEST(Md5, Rfc1321TestSuite)
{
    for (const auto& row : read_vectors("md5.tsv", 2)) {
        SCOPED_TRACE("md5.tsv line " + std::to_string(row.line));
        std::string const message = from_hex(row.fields[0]);
        // Whole, and fed in pieces that straddle the 64-byte blocks.
        for (std::size_t chunk :
             {std::size_t{1000}, std::size_t{1}, std::size_t{7}, std::size_t{63}})
            EXPECT_EQ(to_hex(md5_of(message, chunk)), row.fields[1]) << "chunk " << chunk;
    }
}

TEST(Md5, EveryLengthAcrossThePaddingBoundaryAgreesWithItselfInPieces)
{
    // Lengths 55 and 56 are where the length field stops fitting the last block.
    std::string message;
    for (int n = 0; n < 200; ++n) {
        EXPECT_EQ(md5_of(message, message.size() + 1), md5_of(message, 3)) << "length " << n;
        message.push_back(static_cast<char>(n * 31 + 7));
    }
}

// Messages of 512 MiB and more: their length in bits does not fit 32 bits. Fed
// as whole copies of a piece of about a mebibyte, so nothing that long is held.
TEST(Md5, LongMessagesCountTheirLengthInSixtyFourBits)
{
    for (const auto& row : read_vectors("md5_long.tsv", 3)) {
        SCOPED_TRACE("md5_long.tsv line " + std::to_string(row.line));
        std::string const pattern = from_hex(row.fields[0]);
        std::uint64_t const length = std::stoull(row.fields[1]);
        std::string piece;
        while (piece.size() < (std::size_t{1} << 20)) piece += pattern;
        auto const* bytes = reinterpret_cast<const std::uint8_t*>(piece.data());

        md5_context context;
        md5_init(&context);
        std::uint64_t left = length;
        for (; left >= piece.size(); left -= piece.size())
            md5_update(&context, bytes, piece.size());
        md5_update(&context, bytes, static_cast<std::size_t>(left));
        std::uint8_t digest[md5_digest_size];
        md5_final(&context, digest);
        EXPECT_EQ(to_hex(std::string(reinterpret_cast<char*>(digest), sizeof digest)),
                  row.fields[2]);
    }
}

TEST(Rc4, Rfc6229Keystreams)
{
    for (const auto& row : read_vectors("rc4.tsv", 3)) {
        SCOPED_TRACE("rc4.tsv line " + std::to_string(row.line));
        std::string const key = from_hex(row.fields[0]);
        std::size_t const offset = std::stoul(row.fields[1]);
        // Keystream as the encryption of zeros, taken in uneven pieces.
        std::string stream(offset + 16, '\0');
        rc4_state state;
        rc4_init(&state, reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
        auto* bytes = reinterpret_cast<std::uint8_t*>(stream.data());
        std::size_t done = 0;
        for (std::size_t piece = 1; done < stream.size(); piece = piece * 3 + 1) {
            std::size_t const n = std::min(piece, stream.size() - done);
            rc4_apply(&state, bytes + done, n);
            done += n;
        }
        EXPECT_EQ(to_hex(stream.substr(offset, 16)), row.fields[2]);
    }
}

// RC4 as its textbook description reads: one byte at a time, no read-ahead.
struct textbook_rc4 {
    std::uint8_t s[256];
    std::uint8_t i = 0;
    std::uint8_t j = 0;

    explicit textbook_rc4(const std::vector<std::uint8_t>& key)
    {
        for (int k = 0; k < 256; ++k) s[k] = static_cast<std::uint8_t>(k);
        std::uint8_t jj = 0;
        for (int k = 0; k < 256; ++k) {
            jj = static_cast<std::uint8_t>(jj + s[k] + key[k % key.size()]);
            std::swap(s[k], s[jj]);
        }
    }
    std::uint8_t next()
    {
        i = static_cast<std::uint8_t>(i + 1);
        j = static_cast<std::uint8_t>(j + s[i]);
        std::swap(s[i], s[j]);
        return s[static_cast<std::uint8_t>(s[i] + s[j])];
    }
};

// The fast loops (read-ahead, blocks at fixed offsets, the entry that wraps
// from s[255] to s[0]) against the textbook: many keys, so that j meets the
// entries read ahead in every position, and pieces of every length, so that
// the stream stops and starts at every index.
TEST(Rc4, AgreesWithTheTextbookForAnyKeyAndAnyPieces)
{
    std::mt19937 random(6229);
    for (int round = 0; round < 400; ++round) {
        std::size_t const key_size = round % 2 == 0 ? 16 : 1 + random() % 40;
        std::vector<std::uint8_t> key(key_size);
        for (auto& byte : key) byte = static_cast<std::uint8_t>(random());
        SCOPED_TRACE("round " + std::to_string(round) + ", key of " + std::to_string(key_size));

        textbook_rc4 expected(key);
        rc4_state state;
        rc4_init(&state, key.data(), key.size());
        for (int k = 0; k < 256; ++k) ASSERT_EQ(state.s[k], expected.s[k]) << "entry " << k;

        std::vector<std::uint8_t> data(3000);
        for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
        std::vector<std::uint8_t> want = data;
        for (auto& byte : want) byte ^= expected.next();
        for (std::size_t done = 0; done < data.size();) {
            std::size_t const n = std::min<std::size_t>(random() % 40, data.size() - done);
            rc4_apply(&state, data.data() + done, n);
            done += n;
        }
        ASSERT_EQ(data, want);
        EXPECT_EQ(state.i, expected.i);
        EXPECT_EQ(state.j, expected.j);
    }
}

// MD5 of "abc" is 900150983cd24fb0d6963f7d28e17f72 (RFC 1321, A.5).
TEST(BaseProviderKey, FirstFiveHashBytesThenElevenZerosAndNoDataOnceDerived)
{
    base_provider_hash hash;
    base_provider_hash_init(&hash);
    EXPECT_TRUE(base_provider_hash_data(&hash, reinterpret_cast<const std::uint8_t*>("ab"), 2));
    EXPECT_TRUE(base_provider_hash_data(&hash, reinterpret_cast<const std::uint8_t*>("c"), 1));
    for (int derivation = 0; derivation < 2; ++derivation) {
        std::uint8_t key[base_provider_rc4_key_size];
        std::memset(key, 0xA5, sizeof key);
        base_provider_derive_rc4_key(&hash, key);
        EXPECT_EQ(to_hex(std::string(reinterpret_cast<char*>(key), sizeof key)),
                  "900150983c0000000000000000000000")
            << "derivation " << derivation;
        EXPECT_FALSE(base_provider_hash_data(&hash, reinterpret_cast<const std::uint8_t*>("d"), 1));
    }
}

// Every call with Final set starts the keystream afresh: a key used twice must
// give the same bytes both times (the second run remakes the schedule).
TEST(BuiltinService, EveryFinalCallStartsTheKeystreamAfresh)
{
    crypt_prov context{};
    ASSERT_TRUE(crypt_acquire_context(&context, nullptr, base_provider_name, prov_rsa_full, 0));
    crypt_hash hash{};
    ASSERT_TRUE(crypt_create_hash(context, calg_md5, crypt_key{}, 0, &hash));
    const char pass_phrase[] = "pass";
    ASSERT_TRUE(crypt_hash_data(hash, reinterpret_cast<const std::uint8_t*>(pass_phrase), 4, 0));
    crypt_key key{};
    ASSERT_TRUE(crypt_derive_key(context, calg_rc4, hash, crypt_exportable, &key));

    std::string runs[3];
    for (std::string& run : runs) {
        run.assign(40, 'x');
        auto size = static_cast<crypt_dword>(run.size());
        ASSERT_TRUE(crypt_encrypt(key, crypt_hash{}, 1, 0,
                                  reinterpret_cast<std::uint8_t*>(run.data()), &size, size));
    }
    EXPECT_NE(runs[0], std::string(40, 'x'));
    EXPECT_EQ(runs[1], runs[0]);
    EXPECT_EQ(runs[2], runs[0]);
    auto size = static_cast<crypt_dword>(runs[0].size());
    ASSERT_TRUE(crypt_decrypt(key, crypt_hash{}, 1, 0,
                              reinterpret_cast<std::uint8_t*>(runs[0].data()), &size));
    EXPECT_EQ(runs[0], std::string(40, 'x'));

    EXPECT_TRUE(crypt_destroy_key(key));
    EXPECT_TRUE(crypt_destroy_hash(hash));
    EXPECT_TRUE(crypt_release_context(context, 0));
}

// What the service refuses of encrypt and decrypt, as the platform's provider
// does for the calls the cipher never makes: each refused call returns 0 and
// leaves the data as it was.
TEST(BuiltinService, EncryptAndDecryptRefuseArgumentsTheCipherNeverPasses)
{
    crypt_prov context{};
    ASSERT_TRUE(crypt_acquire_context(&context, nullptr, base_provider_name, prov_rsa_full, 0));
    crypt_hash hash{};
    ASSERT_TRUE(crypt_create_hash(context, calg_md5, crypt_key{}, 0, &hash));
    crypt_key key{};
    ASSERT_TRUE(crypt_derive_key(context, calg_rc4, hash, crypt_exportable, &key));

    std::string const plain = "refused";
    auto const plain_size = static_cast<crypt_dword>(plain.size());
    struct {
        const char* name;
        crypt_key key;
        crypt_hash hash;
        crypt_bool final;
        crypt_dword flags;
        bool null_data, null_size;
        crypt_dword room; // encrypt only
    } const cases[] = {
        {"Final not set", key, crypt_hash{}, 0, 0, false, false, plain_size},
        {"no key", crypt_key{}, crypt_hash{}, 1, 0, false, false, plain_size},
        {"a hash to update", key, hash, 1, 0, false, false, plain_size},
        {"flags", key, crypt_hash{}, 1, 0x40, false, false, plain_size},
        {"no data for some bytes", key, crypt_hash{}, 1, 0, true, false, plain_size},
        {"no size", key, crypt_hash{}, 1, 0, false, true, plain_size},
    };
    for (bool encrypting : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(encrypting ? "encrypt: " : "decrypt: ") + c.name);
            std::string data = plain;
            crypt_dword size = plain_size;
            std::uint8_t* const bytes =
                c.null_data ? nullptr : reinterpret_cast<std::uint8_t*>(data.data());
            crypt_dword* const count = c.null_size ? nullptr : &size;
            crypt_bool const ok =
                encrypting ? crypt_encrypt(c.key, c.hash, c.final, c.flags, bytes, count, c.room)
                           : crypt_decrypt(c.key, c.hash, c.final, c.flags, bytes, count);
            EXPECT_FALSE(ok);
            EXPECT_EQ(data, plain);
        }
    }
    std::string data = plain;
    crypt_dword size = plain_size;
    EXPECT_FALSE(crypt_encrypt(key, crypt_hash{}, 1, 0,
                               reinterpret_cast<std::uint8_t*>(data.data()), &size, plain_size - 1))
        << "more bytes than room";
    EXPECT_EQ(data, plain);
    // The same arguments with Final set and room enough succeed.
    EXPECT_TRUE(crypt_encrypt(key, crypt_hash{}, 1, 0, reinterpret_cast<std::uint8_t*>(data.data()),
                              &size, plain_size));
    EXPECT_NE(data, plain);

    EXPECT_TRUE(crypt_destroy_key(key));
    EXPECT_TRUE(crypt_destroy_hash(hash));
    EXPECT_TRUE(crypt_release_context(context, 0));
}

} // namespace
} // namespace textcrypt
