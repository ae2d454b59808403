/*
 * Turns an MD5 digest into a fixed-size RC4 key in the caller's buffer.
 */
#include "builtin/base_provider_key.h"

#include <cstring>

namespace textcrypt {

void derive_base_provider_rc4_key(const std::uint8_t digest[md5_digest_size],
                                  std::uint8_t key[base_provider_rc4_key_size]) noexcept
{
    std::memcpy(key, digest, base_provider_rc4_key_bytes_from_hash);
    // Fills key[5] to key[15], so the buffer may arrive uninitialised.
    std::memset(key + base_provider_rc4_key_bytes_from_hash, 0,
                base_provider_rc4_key_size - base_provider_rc4_key_bytes_from_hash);
}

} // namespace textcrypt
