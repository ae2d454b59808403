#include "builtin/rc4.h"

#include <array>
#include <bit>
#include <cstring>

namespace textcrypt {
namespace {

constexpr std::array<std::uint32_t, 256> identity = [] {
    std::array<std::uint32_t, 256> table{};
    for (unsigned k = 0; k < 256; ++k) table[k] = k;
    return table;
}();

// Shift that puts the b-th keystream byte of a word at the b-th byte in memory.
constexpr unsigned byte_shift(unsigned b)
{
    return std::endian::native == std::endian::little ? 8 * b : 56 - 8 * b;
}

} // namespace

// Both loops would be bound by the load of the next state entry, which waits
// for the current swap's stores. The next entry is therefore read ahead of
// the swap and corrected when the swap just wrote it (only possible when j is
// the next index): the memory dependency becomes a select between registers.
// Indices are 8-bit values, so their arithmetic wraps modulo 256 by itself.

void rc4_init(rc4_state* state, const std::uint8_t* key, std::size_t key_size) noexcept
{
    std::uint32_t* __restrict const s = state->s;
    std::memcpy(s, identity.data(), sizeof state->s);
    std::uint8_t j = 0;
    std::uint32_t t = s[0];
    std::uint32_t step = t + key[0]; // what j advances by: s[k] + key[k mod size]
    std::size_t key_index = 0;
    for (unsigned k = 0; k < 256; ++k) {
        j = static_cast<std::uint8_t>(j + step);
        if (++key_index == key_size) key_index = 0;
        auto const next_k = static_cast<std::uint8_t>(k + 1);
        std::uint32_t const next = s[next_k];
        s[k] = s[j];
        s[j] = t;
        // Both sums are formed before the select, which then sits alone on the
        // path from one j to the next.
        std::uint32_t const next_key = key[key_index];
        bool const moved = j == next_k;
        step = moved ? t + next_key : next + next_key;
        t = moved ? t : next;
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

    // Eight keystream bytes are gathered into one word, so the data takes one
    // load and one store per eight bytes instead of per byte.
    std::size_t n = 0;
    for (; size - n >= 8; n += 8) {
        std::uint64_t keystream = 0;
        for (unsigned b = 0; b < 8; ++b) {
            auto const this_i = static_cast<std::uint8_t>(i + b + 1);
            auto const next_i = static_cast<std::uint8_t>(i + b + 2);
            j = static_cast<std::uint8_t>(j + si);
            std::uint32_t const sj = s[j];
            std::uint32_t const next = s[next_i];
            s[this_i] = sj;
            s[j] = si;
            keystream |= std::uint64_t{s[static_cast<std::uint8_t>(si + sj)]} << byte_shift(b);
            si = j == next_i ? si : next;
        }
        i = static_cast<std::uint8_t>(i + 8);
        std::uint64_t word;
        std::memcpy(&word, data + n, sizeof word);
        word ^= keystream;
        std::memcpy(data + n, &word, sizeof word);
    }
    for (; n < size; ++n) {
        i = static_cast<std::uint8_t>(i + 1);
        auto const next_i = static_cast<std::uint8_t>(i + 1);
        j = static_cast<std::uint8_t>(j + si);
        std::uint32_t const sj = s[j];
        std::uint32_t const next = s[next_i];
        s[i] = sj;
        s[j] = si;
        data[n] ^= static_cast<std::uint8_t>(s[static_cast<std::uint8_t>(si + sj)]);
        si = j == next_i ? si : next;
    }

    state->i = i;
    state->j = j;
}

} // namespace textcrypt
