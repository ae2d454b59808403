#include <sodium.h>

#include <stdexcept>

#include "age/random.h"

namespace textcrypt::age {

void start_sodium()
{
    // sodium_init is safe to call from several threads and returns 1 once it
    // has run; a function-local static calls it once all the same.
    static bool const started = sodium_init() >= 0;
    if (!started) throw std::runtime_error("libsodium cannot start (no source of random bytes)");
}

} // namespace textcrypt::age
