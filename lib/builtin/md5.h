// MD5 (RFC 1321).
#ifndef TEXTCRYPT_BUILTIN_MD5_H
#define TEXTCRYPT_BUILTIN_MD5_H

#include <cstddef>
#include <cstdint>

namespace textcrypt {

constexpr std::size_t md5_digest_size = 16;

struct md5_context {
    std::uint32_t state[4];
    std::uint64_t length; // bytes taken so far; RFC 1321 counts the message modulo 2^64 bits
    std::uint8_t block[64];
};

void md5_init(md5_context* context) noexcept;

// Takes `size` bytes at `data` (null allowed when `size` is 0).
void md5_update(md5_context* context, const std::uint8_t* data, std::size_t size) noexcept;

// Writes the 16-byte digest to `digest` and wipes `context`, which needs
// md5_init before it is used again.
void md5_final(md5_context* context, std::uint8_t digest[md5_digest_size]) noexcept;

} // namespace textcrypt

#endif
