// What every kernel's C++ part does around its key schedules, over
// permutations of entries of any width: the steps that the 256 keys of one
// prefix share, and the check of a key past the first two keystream bytes,
// where the keystream goes on from the key's own permutation, position by
// position against the tables.
#ifndef TEXTCRYPT_SEARCH_KEYSTREAM_WALK_H
#define TEXTCRYPT_SEARCH_KEYSTREAM_WALK_H

#include <cstddef>
#include <cstdint>

#include "search/kernel.h"

namespace textcrypt {

// The steps of the key schedule before the first one that reads the fifth
// key byte: shared by the 256 keys of one prefix, so done once for them.
inline constexpr unsigned shared_schedule_steps = 4;

// Those steps for the keys of `prefix` (their first four bytes, big-endian):
// writes the four bytes to `shared_key` and the identity put through the
// steps to `s` (entries of any width, each 0 to 255); gives j after them.
template <class Entry>
std::uint8_t run_shared_steps(std::uint64_t prefix, std::uint8_t (&shared_key)[4],
                              Entry (&s)[256]) noexcept
{
    for (unsigned b = 0; b < 4; ++b)
        shared_key[b] = static_cast<std::uint8_t>(prefix >> (8 * (3 - b)));
    for (unsigned k = 0; k < 256; ++k) s[k] = static_cast<Entry>(k);
    std::uint8_t j = 0;
    for (unsigned k = 0; k < shared_schedule_steps; ++k) {
        Entry const x = s[k];
        j = static_cast<std::uint8_t>(j + x + shared_key[k]);
        s[k] = s[j];
        s[j] = x;
    }
    return j;
}

// The groups of `groups` still fitting after positions 2 onwards, going on
// with the keystream of permutation `s` (entries of any width, each 0 to
// 255; changed in place) from i = 2 and j. Stops once none is left.
template <class Entry>
std::uint64_t fits_rest(const keystream_tables& tables, Entry* s, std::uint8_t j,
                        std::uint64_t groups) noexcept
{
    std::uint8_t i = 2;
    for (std::size_t p = 2; p < tables.positions && groups != 0; ++p) {
        i = static_cast<std::uint8_t>(i + 1);
        Entry const x = s[i];
        j = static_cast<std::uint8_t>(j + x);
        Entry const y = s[j];
        s[i] = y;
        s[j] = x;
        groups &= tables.fits[p][s[static_cast<std::uint8_t>(x + y)]];
    }
    return groups;
}

} // namespace textcrypt

#endif
