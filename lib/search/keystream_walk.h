// The kernels' check of a key past the first two keystream bytes, which
// every kernel makes with its key schedules: the keystream goes on from the
// key's own permutation, position by position against the tables.
#ifndef TEXTCRYPT_SEARCH_KEYSTREAM_WALK_H
#define TEXTCRYPT_SEARCH_KEYSTREAM_WALK_H

#include <cstddef>
#include <cstdint>

#include "search/kernel.h"

namespace textcrypt {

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
