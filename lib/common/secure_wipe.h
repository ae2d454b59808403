// The one wipe for memory that held a pass phrase, a key, a key schedule or a text.
#ifndef TEXTCRYPT_COMMON_SECURE_WIPE_H
#define TEXTCRYPT_COMMON_SECURE_WIPE_H

#include <cstddef>

namespace textcrypt {

// Sets `size` bytes at `data` to zero in a way the compiler may not remove,
// even when the memory is freed or goes out of scope right after. `data` may
// be null when `size` is 0.
void secure_wipe(void* data, std::size_t size) noexcept;

} // namespace textcrypt

#endif
