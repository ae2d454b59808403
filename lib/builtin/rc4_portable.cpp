// RC4 in portable C++: the variant for every target but x86-64 with GCC or
// clang (rc4_x86_64.cpp), chosen by CMake (TEXTCRYPT_RC4).
#include <bit>
#include <cstring>

#include "builtin/rc4.h"
#include "builtin/rc4_steps.h"

namespace textcrypt {
namespace {

// Shift that puts the b-th keystream byte of a word at the b-th byte in memory.
constexpr unsigned byte_shift(unsigned b)
{
    return std::endian::native == std::endian::little ? 8 * b : 56 - 8 * b;
}

} // namespace

void rc4_init(rc4_state* state, const std::uint8_t* key, std::size_t key_size) noexcept
{
    rc4_steps::schedule_any_key(state->s, key, key_size);
    state->i = 0;
    state->j = 0;
}

void rc4_apply(rc4_state* state, std::uint8_t* data, std::size_t size) noexcept
{
    using rc4_steps::keystream_byte;
    std::uint32_t* __restrict const s = state->s;
    std::uint8_t i = state->i;
    std::uint8_t j = state->j;
    std::uint32_t si = s[static_cast<std::uint8_t>(i + 1)];
    std::size_t n = 0;

    // Eight keystream bytes are gathered into one word, so the data takes one
    // load and one store per eight bytes instead of per byte.
    for (; size - n >= 8; n += 8) {
        std::uint64_t keystream = 0;
        for (unsigned b = 0; b < 8; ++b)
            keystream |= std::uint64_t{keystream_byte(s, i, j, si)} << byte_shift(b);
        std::uint64_t word;
        std::memcpy(&word, data + n, sizeof word);
        word ^= keystream;
        std::memcpy(data + n, &word, sizeof word);
    }
    for (; n < size; ++n) data[n] ^= static_cast<std::uint8_t>(keystream_byte(s, i, j, si));

    state->i = i;
    state->j = j;
}

} // namespace textcrypt
