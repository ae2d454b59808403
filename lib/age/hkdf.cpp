#include "age/hkdf.h"

#include <sodium.h>

#include <algorithm>

#include "textcrypt.hpp"

namespace textcrypt::age {

void hkdf_extract(std::string_view salt, std::string_view ikm, std::uint8_t* prk) noexcept
{
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, bytes_of(salt), salt.size());
    crypto_auth_hmacsha256_update(&state, bytes_of(ikm), ikm.size());
    crypto_auth_hmacsha256_final(&state, prk);
    secure_wipe(&state, sizeof state);
}

void hkdf_expand(const std::uint8_t* prk, std::string_view info, std::uint8_t* out,
                 std::size_t size) noexcept
{
    // T(i) = HMAC-SHA-256(PRK, T(i-1) || info || i), T(0) empty.
    std::uint8_t block[sha256_size];
    crypto_auth_hmacsha256_state state;
    for (std::size_t done = 0, i = 1; done < size; ++i) {
        unsigned char const counter = static_cast<unsigned char>(i);
        crypto_auth_hmacsha256_init(&state, prk, sha256_size);
        if (i > 1) crypto_auth_hmacsha256_update(&state, block, sizeof block);
        crypto_auth_hmacsha256_update(&state, bytes_of(info), info.size());
        crypto_auth_hmacsha256_update(&state, &counter, 1);
        crypto_auth_hmacsha256_final(&state, block);
        std::size_t const n = std::min(size - done, sizeof block);
        std::copy_n(block, n, out + done);
        done += n;
    }
    secure_wipe(block, sizeof block);
    secure_wipe(&state, sizeof state);
}

void hkdf_sha256(std::string_view salt, std::string_view ikm, std::string_view info,
                 std::uint8_t* out, std::size_t size) noexcept
{
    std::uint8_t prk[sha256_size];
    hkdf_extract(salt, ikm, prk);
    hkdf_expand(prk, info, out, size);
    secure_wipe(prk, sizeof prk);
}

} // namespace textcrypt::age
