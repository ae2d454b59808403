// The RC4 key that the "Microsoft Base Cryptographic Provider v1.0" derives
// from an MD5 hash when CryptDeriveKey asks for no key length: the one key
// derivation of the library, for the builtin service and the C++ interface.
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

// An MD5 hash object as the provider keeps one: data goes in until a key is
// derived from it, which takes its value; more keys can be derived from that
// value, but no more data can go in. Key material: wipe it when done.
struct base_provider_hash {
    md5_context md5;
    std::uint8_t digest[md5_digest_size];
    bool finished; // the value was taken; no more data
};

void base_provider_hash_init(base_provider_hash* hash) noexcept;

// Takes `size` bytes at `data` (null allowed when `size` is 0); false, taking
// nothing, once a key was derived.
bool base_provider_hash_data(base_provider_hash* hash, const std::uint8_t* data,
                             std::size_t size) noexcept;

// Writes the RC4 key derived from the hash's value to `key`, taking the value
// first if no key was derived yet.
void base_provider_derive_rc4_key(base_provider_hash* hash,
                                  std::uint8_t key[base_provider_rc4_key_size]) noexcept;

} // namespace textcrypt

#endif
