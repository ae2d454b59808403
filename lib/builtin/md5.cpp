#include "builtin/md5.h"

#include <cstring>

#include "textcrypt.hpp"

namespace textcrypt {
namespace {

inline std::uint32_t load_le32(const std::uint8_t* p) noexcept
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

inline void store_le32(std::uint8_t* p, std::uint32_t v) noexcept
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

inline std::uint32_t rotl(std::uint32_t x, int s) noexcept { return x << s | x >> (32 - s); }

// The auxiliary functions F, H, I of RFC 1321, section 3.4 (G is in its step).
inline std::uint32_t f(std::uint32_t x, std::uint32_t y, std::uint32_t z) noexcept
{
    return z ^ (x & (y ^ z));
}
inline std::uint32_t h(std::uint32_t x, std::uint32_t y, std::uint32_t z) noexcept
{
    return x ^ y ^ z;
}
inline std::uint32_t i(std::uint32_t x, std::uint32_t y, std::uint32_t z) noexcept
{
    return y ^ (x | ~z);
}

// One step: a = b + ((a + fn(b, c, d) + X[k] + T[i]) <<< s).
#define MD5_STEP(fn, a, b, c, d, k, s, t) a = b + rotl(fn(b, c, d) + (a + x[k] + (t)), s)
// G(x, y, z) = (x & z) | (y & ~z): the two terms share no bit, so the OR is an
// addition, and the term of b, the word just made, is added last.
#define MD5_STEP_G(a, b, c, d, k, s, t) a = b + rotl((b & d) + (a + x[k] + (t) + (c & ~d)), s)

// T[i] is the integer part of 4294967296 * abs(sin(i)), i in radians
// (RFC 1321, section 3.4); the shifts and word orders are those of the
// reference implementation in its appendix A.3.
void transform(std::uint32_t state[4], const std::uint8_t* block) noexcept
{
    std::uint32_t x[16];
    for (int k = 0; k < 16; ++k) x[k] = load_le32(block + 4 * k);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    MD5_STEP(f, a, b, c, d, 0, 7, 0xd76aa478);
    MD5_STEP(f, d, a, b, c, 1, 12, 0xe8c7b756);
    MD5_STEP(f, c, d, a, b, 2, 17, 0x242070db);
    MD5_STEP(f, b, c, d, a, 3, 22, 0xc1bdceee);
    MD5_STEP(f, a, b, c, d, 4, 7, 0xf57c0faf);
    MD5_STEP(f, d, a, b, c, 5, 12, 0x4787c62a);
    MD5_STEP(f, c, d, a, b, 6, 17, 0xa8304613);
    MD5_STEP(f, b, c, d, a, 7, 22, 0xfd469501);
    MD5_STEP(f, a, b, c, d, 8, 7, 0x698098d8);
    MD5_STEP(f, d, a, b, c, 9, 12, 0x8b44f7af);
    MD5_STEP(f, c, d, a, b, 10, 17, 0xffff5bb1);
    MD5_STEP(f, b, c, d, a, 11, 22, 0x895cd7be);
    MD5_STEP(f, a, b, c, d, 12, 7, 0x6b901122);
    MD5_STEP(f, d, a, b, c, 13, 12, 0xfd987193);
    MD5_STEP(f, c, d, a, b, 14, 17, 0xa679438e);
    MD5_STEP(f, b, c, d, a, 15, 22, 0x49b40821);

    MD5_STEP_G(a, b, c, d, 1, 5, 0xf61e2562);
    MD5_STEP_G(d, a, b, c, 6, 9, 0xc040b340);
    MD5_STEP_G(c, d, a, b, 11, 14, 0x265e5a51);
    MD5_STEP_G(b, c, d, a, 0, 20, 0xe9b6c7aa);
    MD5_STEP_G(a, b, c, d, 5, 5, 0xd62f105d);
    MD5_STEP_G(d, a, b, c, 10, 9, 0x02441453);
    MD5_STEP_G(c, d, a, b, 15, 14, 0xd8a1e681);
    MD5_STEP_G(b, c, d, a, 4, 20, 0xe7d3fbc8);
    MD5_STEP_G(a, b, c, d, 9, 5, 0x21e1cde6);
    MD5_STEP_G(d, a, b, c, 14, 9, 0xc33707d6);
    MD5_STEP_G(c, d, a, b, 3, 14, 0xf4d50d87);
    MD5_STEP_G(b, c, d, a, 8, 20, 0x455a14ed);
    MD5_STEP_G(a, b, c, d, 13, 5, 0xa9e3e905);
    MD5_STEP_G(d, a, b, c, 2, 9, 0xfcefa3f8);
    MD5_STEP_G(c, d, a, b, 7, 14, 0x676f02d9);
    MD5_STEP_G(b, c, d, a, 12, 20, 0x8d2a4c8a);

    MD5_STEP(h, a, b, c, d, 5, 4, 0xfffa3942);
    MD5_STEP(h, d, a, b, c, 8, 11, 0x8771f681);
    MD5_STEP(h, c, d, a, b, 11, 16, 0x6d9d6122);
    MD5_STEP(h, b, c, d, a, 14, 23, 0xfde5380c);
    MD5_STEP(h, a, b, c, d, 1, 4, 0xa4beea44);
    MD5_STEP(h, d, a, b, c, 4, 11, 0x4bdecfa9);
    MD5_STEP(h, c, d, a, b, 7, 16, 0xf6bb4b60);
    MD5_STEP(h, b, c, d, a, 10, 23, 0xbebfbc70);
    MD5_STEP(h, a, b, c, d, 13, 4, 0x289b7ec6);
    MD5_STEP(h, d, a, b, c, 0, 11, 0xeaa127fa);
    MD5_STEP(h, c, d, a, b, 3, 16, 0xd4ef3085);
    MD5_STEP(h, b, c, d, a, 6, 23, 0x04881d05);
    MD5_STEP(h, a, b, c, d, 9, 4, 0xd9d4d039);
    MD5_STEP(h, d, a, b, c, 12, 11, 0xe6db99e5);
    MD5_STEP(h, c, d, a, b, 15, 16, 0x1fa27cf8);
    MD5_STEP(h, b, c, d, a, 2, 23, 0xc4ac5665);

    MD5_STEP(i, a, b, c, d, 0, 6, 0xf4292244);
    MD5_STEP(i, d, a, b, c, 7, 10, 0x432aff97);
    MD5_STEP(i, c, d, a, b, 14, 15, 0xab9423a7);
    MD5_STEP(i, b, c, d, a, 5, 21, 0xfc93a039);
    MD5_STEP(i, a, b, c, d, 12, 6, 0x655b59c3);
    MD5_STEP(i, d, a, b, c, 3, 10, 0x8f0ccc92);
    MD5_STEP(i, c, d, a, b, 10, 15, 0xffeff47d);
    MD5_STEP(i, b, c, d, a, 1, 21, 0x85845dd1);
    MD5_STEP(i, a, b, c, d, 8, 6, 0x6fa87e4f);
    MD5_STEP(i, d, a, b, c, 15, 10, 0xfe2ce6e0);
    MD5_STEP(i, c, d, a, b, 6, 15, 0xa3014314);
    MD5_STEP(i, b, c, d, a, 13, 21, 0x4e0811a1);
    MD5_STEP(i, a, b, c, d, 4, 6, 0xf7537e82);
    MD5_STEP(i, d, a, b, c, 11, 10, 0xbd3af235);
    MD5_STEP(i, c, d, a, b, 2, 15, 0x2ad7d2bb);
    MD5_STEP(i, b, c, d, a, 9, 21, 0xeb86d391);

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    secure_wipe(x, sizeof x);
}

#undef MD5_STEP
#undef MD5_STEP_G

} // namespace

void md5_init(md5_context* context) noexcept
{
    // Initial words A, B, C, D of RFC 1321, section 3.3.
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    context->length = 0;
}

void md5_update(md5_context* context, const std::uint8_t* data, std::size_t size) noexcept
{
    if (size == 0) return;
    std::size_t used = context->length % 64;
    context->length += size;
    if (used != 0) {
        std::size_t const take = size < 64 - used ? size : 64 - used;
        std::memcpy(context->block + used, data, take);
        data += take;
        size -= take;
        used += take;
        if (used < 64) return;
        transform(context->state, context->block);
    }
    for (; size >= 64; data += 64, size -= 64) transform(context->state, data);
    if (size != 0) std::memcpy(context->block, data, size);
}

void md5_final(md5_context* context, std::uint8_t digest[md5_digest_size]) noexcept
{
    // Padding (RFC 1321, sections 3.1 and 3.2): a 1 bit, zeros up to 56 bytes
    // modulo 64, then the message length in bits, least significant byte first.
    std::uint64_t const bits = context->length * 8;
    std::size_t used = context->length % 64;
    context->block[used++] = 0x80;
    if (used > 56) {
        std::memset(context->block + used, 0, 64 - used);
        transform(context->state, context->block);
        used = 0;
    }
    std::memset(context->block + used, 0, 56 - used);
    store_le32(context->block + 56, static_cast<std::uint32_t>(bits));
    store_le32(context->block + 60, static_cast<std::uint32_t>(bits >> 32));
    transform(context->state, context->block);
    for (int k = 0; k < 4; ++k) store_le32(digest + 4 * k, context->state[k]);
    secure_wipe(context, sizeof *context);
}

} // namespace textcrypt
