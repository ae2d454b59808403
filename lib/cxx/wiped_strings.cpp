#include "textcrypt.hpp"

namespace textcrypt {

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

void append_wiped(std::string& s, std::string_view bytes)
{
    reserve_wiped(s, s.size() + bytes.size());
    s.append(bytes);
}

void release_wiped(std::string& s) noexcept
{
    secure_clear(s);
    std::string().swap(s);
}

wiped_string::~wiped_string() { secure_clear(bytes); }

} // namespace textcrypt
