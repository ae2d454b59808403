// The steps that both RC4 variants (rc4_portable.cpp, rc4_x86_64.cpp) share:
// the key schedule for a key of any size and one keystream byte.
#ifndef TEXTCRYPT_BUILTIN_RC4_STEPS_H
#define TEXTCRYPT_BUILTIN_RC4_STEPS_H

#include <cstddef>
#include <cstdint>

namespace textcrypt::rc4_steps {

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

// The key schedule for a key of 1 to 256 bytes.
inline void schedule_any_key(std::uint32_t* s, const std::uint8_t* key,
                             std::size_t key_size) noexcept
{
    // Key sizes that divide 256 (the 16 bytes of the ciphers here among them)
    // find their key byte with a mask instead of a division.
    if ((key_size & (key_size - 1)) == 0) {
        std::size_t const mask = key_size - 1;
        schedule(s, [=](unsigned k) -> std::uint32_t { return key[k & mask]; });
    } else {
        schedule(s, [=](unsigned k) -> std::uint32_t { return key[k % key_size]; });
    }
}

// One keystream byte: i and j move on, s[i] and s[j] swap. `si` holds s[i + 1]
// on entry and on return.
inline std::uint32_t keystream_byte(std::uint32_t* __restrict s, std::uint8_t& i, std::uint8_t& j,
                                    std::uint32_t& si) noexcept
{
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
}

} // namespace textcrypt::rc4_steps

#endif
