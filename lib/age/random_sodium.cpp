#include <sodium.h>

#include "age/random.h"

namespace textcrypt::age {

void random_bytes(std::uint8_t* out, std::size_t size) noexcept { randombytes_buf(out, size); }

} // namespace textcrypt::age
