// HKDF with HMAC-SHA-256 (RFC 5869), on libsodium's HMAC-SHA-256: libsodium
// 1.0.18, Debian 12's, has none of its own. age derives every key with it
// (c2sp.org/age: HKDF-Extract with the salt, then HKDF-Expand with the info).
#ifndef TEXTCRYPT_AGE_HKDF_H
#define TEXTCRYPT_AGE_HKDF_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace textcrypt::age {

inline constexpr std::size_t sha256_size = 32;
// RFC 5869, section 2.3: L <= 255 * HashLen.
inline constexpr std::size_t hkdf_max_size = 255 * sha256_size;

// HKDF-Extract: prk = HMAC-SHA-256(salt, ikm), 32 bytes to `prk`. An empty
// salt is HashLen zero bytes (RFC 5869, section 2.2), which HMAC's padding of
// its key makes the same key.
void hkdf_extract(std::string_view salt, std::string_view ikm, std::uint8_t* prk) noexcept;

// HKDF-Expand: `size` bytes (at most hkdf_max_size) of output keying material
// from the 32-byte `prk` and `info` to `out`, which must not overlap `prk`.
// Every intermediate block is wiped.
void hkdf_expand(const std::uint8_t* prk, std::string_view info, std::uint8_t* out,
                 std::size_t size) noexcept;

// Extract, then expand; the pseudorandom key is wiped.
void hkdf_sha256(std::string_view salt, std::string_view ikm, std::string_view info,
                 std::uint8_t* out, std::size_t size) noexcept;

// The bytes at `data` as a string_view, for the calls above.
inline std::string_view bytes_view(const std::uint8_t* data, std::size_t size) noexcept
{
    return {reinterpret_cast<const char*>(data), size};
}

// The bytes of `s` for libsodium; never null, which its declarations forbid
// even for no bytes (an empty salt, info or text).
inline const unsigned char* bytes_of(std::string_view s) noexcept
{
    static constexpr unsigned char none = 0;
    return s.empty() ? &none : reinterpret_cast<const unsigned char*>(s.data());
}

} // namespace textcrypt::age

#endif
