// The RC4 key that the "Microsoft Base Cryptographic Provider v1.0" derives
// from an MD5 hash when CryptDeriveKey asks for no key length.
#ifndef TEXTCRYPT_BUILTIN_BASE_PROVIDER_KEY_H
#define TEXTCRYPT_BUILTIN_BASE_PROVIDER_KEY_H

#include <cstddef>
#include <cstdint>

#include "builtin/md5.h"

namespace textcrypt {

// The base provider's default RC4 key is 40 bits long, and it pads a 40-bit
// key with 88 bits of salt, which is zero unless the caller sets it: the
// cipher key is 16 bytes, the first 5 of the hash value and then 11 zeros.
// Checked against ciphertexts that the provider made (tests/data/compat.tsv).
constexpr std::size_t base_provider_rc4_key_size = 16;
constexpr std::size_t base_provider_rc4_key_bytes_from_hash = 5;

void derive_base_provider_rc4_key(const std::uint8_t digest[md5_digest_size],
                                  std::uint8_t key[base_provider_rc4_key_size]) noexcept;

} // namespace textcrypt

#endif
