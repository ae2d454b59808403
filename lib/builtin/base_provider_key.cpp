/*
 * Collects data in an MD5 hash and turns its digest into an RC4 key. The first derivation
 * finalises the MD5 and stores the digest, so later ones yield the same key and further data is
 * refused.
 */
#include "builtin/base_provider_key.h"

#include <cstring>

namespace textcrypt {

void base_provider_hash_init(base_provider_hash* hash) noexcept
{
    md5_init(&hash->md5);
    // crypt_create_hash passes memory fresh from malloc, so the flag has no defined value until it
    // is set here.
    hash->finished = false;
}

bool base_provider_hash_data(base_provider_hash* hash, const std::uint8_t* data,
                             std::size_t size) noexcept
{
    if (hash->finished) return false;
    md5_update(&hash->md5, data, size);
    return true;
}

void base_provider_derive_rc4_key(base_provider_hash* hash,
                                  std::uint8_t key[base_provider_rc4_key_size]) noexcept
{
    if (!hash->finished) {
        md5_final(&hash->md5, hash->digest);
        hash->finished = true;
    }
    std::memcpy(key, hash->digest, base_provider_rc4_key_bytes_from_hash);
    std::memset(key + base_provider_rc4_key_bytes_from_hash, 0,
                base_provider_rc4_key_size - base_provider_rc4_key_bytes_from_hash);
}

} // namespace textcrypt
