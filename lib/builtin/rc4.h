// RC4, the stream cipher also known as ARCFOUR (key schedule and keystream as
// tested by RFC 6229). Two variants give the same bytes, one linked per build
// (CMake's TEXTCRYPT_RC4): rc4_portable.cpp, and rc4_x86_64.cpp in assembly.
#ifndef TEXTCRYPT_BUILTIN_RC4_H
#define TEXTCRYPT_BUILTIN_RC4_H

#include <cstddef>
#include <cstdint>

namespace textcrypt {

// The permutation is held in 32-bit words although its entries are bytes:
// word loads and stores keep the cipher's loops free of the partial-register
// merges and byte store-forwarding stalls that byte entries cost.
struct rc4_state {
    std::uint32_t s[256];
    std::uint8_t i;
    std::uint8_t j;
};

// Runs the key schedule for a key of 1 to 256 bytes. The state is key material:
// wipe it with secure_wipe when done.
void rc4_init(rc4_state* state, const std::uint8_t* key, std::size_t key_size) noexcept;

// XORs the next `size` bytes of keystream into `data`, in place; the keystream
// continues where the previous call on `state` stopped.
void rc4_apply(rc4_state* state, std::uint8_t* data, std::size_t size) noexcept;

} // namespace textcrypt

#endif
