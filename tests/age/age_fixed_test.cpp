// Sealed files byte for byte, their random bytes fixed: files built as
// c2sp.org/age describes them by tests/support/age_vectors.py with Python's
// cryptography package (tests/data/age_files.tsv).
#include <gtest/gtest.h>
#include <sodium.h>

#include "fixed_random.h"
#include "support/vectors.h"
#include "textcrypt_age.hpp"

namespace textcrypt {
namespace {

std::string text_of(const std::string& spec)
{
    std::size_t const star = spec.find('*');
    if (star == std::string::npos) return test::from_hex(spec);
    return std::string(std::stoul(spec.substr(star + 1)), test::from_hex(spec.substr(0, star))[0]);
}

std::string sha256_hex(const std::string& bytes)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return test::to_hex(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
}

TEST(AgeFixedRandom, SealsTheFilesTheFormatDescribes)
{
    for (const auto& row : test::read_vectors("age_files.tsv", 5)) {
        SCOPED_TRACE(row.line);
        age_recipients recipients;
        std::string names = row.fields[1];
        for (std::size_t at = 0; at <= names.size();) {
            std::size_t const comma = std::min(names.find(',', at), names.size());
            recipients.push_back(parse_age_recipient(names.substr(at, comma - at)));
            at = comma + 1;
        }
        age::set_random_sequence(test::from_hex(row.fields[2]));
        std::string file = test::junk(100);
        age_seal(text_of(row.fields[0]), recipients, file);
        EXPECT_EQ(file.size(), std::stoul(row.fields[3]));
        EXPECT_EQ(sha256_hex(file), row.fields[4]);
        EXPECT_EQ(age::random_bytes_left(), 0u);
    }
}

} // namespace
} // namespace textcrypt
