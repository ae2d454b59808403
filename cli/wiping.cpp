/*
 * Growth copies into new storage and wipes the old before the swap lets it be freed; release swaps
 * in an empty string because clearing alone may keep the capacity.
 */
#include "wiping.h"

#include "textcrypt.hpp"

namespace textcrypt::cli {

void reserve_wiped(std::string& s, std::size_t size)
{
    if (s.capacity() >= size) return;
    std::size_t const grown = s.capacity() + s.capacity() / 2;
    std::string bigger;
    bigger.reserve(size > grown ? size : grown);
    bigger.assign(s);
    secure_clear(s);
    s.swap(bigger);
}

void release_wiped(std::string& s) noexcept
{
    secure_clear(s);
    std::string().swap(s);
}

wiped_string::~wiped_string() { secure_clear(bytes); }

} // namespace textcrypt::cli
