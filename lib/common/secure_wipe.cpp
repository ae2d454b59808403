#include "textcrypt.hpp"

#include <cstring>

namespace textcrypt {

void secure_wipe(void* data, std::size_t size) noexcept
{
    if (size == 0) return;
    std::memset(data, 0, size);
    // A store to memory that is dead afterwards may be dropped as a dead store.
    // An empty asm that takes the pointer and clobbers memory makes the compiler
    // assume the zeros are read, so the memset stays (the barrier that BoringSSL's
    // OPENSSL_cleanse uses).
    __asm__ __volatile__("" : : "r"(data) : "memory");
}

} // namespace textcrypt
