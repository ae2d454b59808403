// The random bytes of a seal: file keys, ephemeral secrets, payload nonces.
// One definition is linked in per build: random_sodium.cpp (libsodium's
// CSPRNG) in the library, a fixed sequence in the test that checks sealed
// files byte for byte. A link-time seam, so that no switch in the shipped
// library can make its randomness predictable.
#ifndef TEXTCRYPT_AGE_RANDOM_H
#define TEXTCRYPT_AGE_RANDOM_H

#include <cstddef>
#include <cstdint>

namespace textcrypt::age {

// Fills out[0 .. size) with random bytes. Call start_sodium() first.
void random_bytes(std::uint8_t* out, std::size_t size) noexcept;

// Starts libsodium once per process (any number of threads may call it at
// once); throws std::runtime_error if it cannot start.
void start_sodium();

} // namespace textcrypt::age

#endif
