#include "textcrypt.hpp"

namespace textcrypt {

void secure_clear(std::string& s) noexcept
{
    // The storage is capacity() characters and the terminator's place behind
    // them, whether held inside the object or on the heap.
    secure_wipe(s.data(), s.capacity());
    s.clear();
}

} // namespace textcrypt
