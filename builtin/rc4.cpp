#include "builtin/rc4.h"

#include <bit>
#include <cstring>

namespace textcrypt {
namespace {

// Shift that puts the b-th keystream byte of a word at the b-th byte in memory.
constexpr unsigned byte_shift(unsigned b)
{
    return std::endian::native == std::endian::little ? 8 * b : 56 - 8 * b;
}

// Both loops advance j by the state entry at the next index, which the swap
// just made may have written. Waiting for that store would put a store and a
// load on the path from one j to the next. Instead the entry is read ahead of
// the swap: the swap can only have changed it when j is the next index, and
// then the entry is the one the swap put there. Which of the two it is, is a
// well-predicted branch (taken 1 time in 256), off that path.
//
// Indices are 8-bit values, so their arithmetic wraps modulo 256 by itself.

// The key schedule, with the key byte for step k found by `key_at(k)`.
template <class KeyAt> inline void schedule(std::uint32_t* __restrict s, KeyAt key_at) noexcept
{
    for (unsigned k = 0; k < 256; ++k) s[k] = k;
    std::uint32_t t = s[0];
    auto j = static_cast<std::uint8_t>(t + key_at(0));
    for (unsigned k = 0; k < 256; ++k) {
        auto const next_k = static_cast<std::uint8_t>(k + 1);
        std::uint32_t const next = s[next_k];
        std::uint32_t const next_key = key_at(next_k);
        s[k] = s[j];
        s[j] = t;
        if (j != next_k) [[likely]]
            t = next;
        j = static_cast<std::uint8_t>(j + t + next_key);
    }
}

} // namespace

void rc4_init(rc4_state* state, const std::uint8_t* key, std::size_t key_size) noexcept
{
    // Key sizes that divide 256 (the 16 bytes of the ciphers here among them)
    // find their key byte with a mask instead of a division.
    if ((key_size & (key_size - 1)) == 0) {
        std::size_t const mask = key_size - 1;
        schedule(state->s, [=](unsigned k) -> std::uint32_t { return key[k & mask]; });
    } else {
        schedule(state->s, [=](unsigned k) -> std::uint32_t { return key[k % key_size]; });
    }
    state->i = 0;
    state->j = 0;
}

void rc4_apply(rc4_state* state, std::uint8_t* data, std::size_t size) noexcept
{
    std::uint32_t* __restrict const s = state->s;
    std::uint8_t i = state->i;
    std::uint8_t j = state->j;
    std::uint32_t si = s[static_cast<std::uint8_t>(i + 1)];

    // One keystream byte: i and j move on, s[i] (held in si) and s[j] swap.
    auto const step = [&]() {
        i = static_cast<std::uint8_t>(i + 1);
        auto const next_i = static_cast<std::uint8_t>(i + 1);
        j = static_cast<std::uint8_t>(j + si);
        std::uint32_t const sj = s[j];
        std::uint32_t const next = s[next_i];
        s[i] = sj;
        s[j] = si;
        std::uint32_t const out = s[static_cast<std::uint8_t>(si + sj)];
        if (j != next_i) [[likely]]
            si = next;
        return out;
    };

    // Eight keystream bytes are gathered into one word, so the data takes one
    // load and one store per eight bytes instead of per byte.
    std::size_t n = 0;
    for (; size - n >= 8; n += 8) {
        std::uint64_t keystream = 0;
        for (unsigned b = 0; b < 8; ++b) keystream |= std::uint64_t{step()} << byte_shift(b);
        std::uint64_t word;
        std::memcpy(&word, data + n, sizeof word);
        word ^= keystream;
        std::memcpy(data + n, &word, sizeof word);
    }
    for (; n < size; ++n) data[n] ^= static_cast<std::uint8_t>(step());

    state->i = i;
    state->j = j;
}

} // namespace textcrypt
