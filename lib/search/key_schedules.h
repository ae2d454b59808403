/* RC4's key schedule for eight keys at once, and the first two keystream
   bytes of each: the whole cost of trying a key in a key search, and the core
   of the batch kernels (batch_kernels.cpp). The keys of one batch are eight
   consecutive raw keys from a multiple of eight on, so they share their first
   four bytes and differ in the fifth; the RC4 key is those 5 bytes and 11
   zeros. Two variants give the same bytes: key_schedules_portable.cpp,
   compiled everywhere, and key_schedules_x86_64.S in assembly, compiled in
   on x86-64 (TEXTCRYPT_SEARCH_X86_64) beside it.

   This header is read by the assembler too: the offsets below are the
   layout of key_schedule_batch, checked against it at compile time. */
#ifndef TEXTCRYPT_SEARCH_KEY_SCHEDULES_H
#define TEXTCRYPT_SEARCH_KEY_SCHEDULES_H

#define TEXTCRYPT_BATCH_LANES 8
#define TEXTCRYPT_BATCH_STATES 0       /* 8 permutations of 256 bytes */
#define TEXTCRYPT_BATCH_START 2048     /* 256 bytes */
#define TEXTCRYPT_BATCH_KEY 2304       /* 4 shared key bytes, then the fifth of each lane */
#define TEXTCRYPT_BATCH_START_J 2316   /* 1 byte */
#define TEXTCRYPT_BATCH_KEYSTREAM 2320 /* 2 x 8 bytes: byte 0 of each lane, then byte 1 */
#define TEXTCRYPT_BATCH_J 2336         /* 8 bytes */
#define TEXTCRYPT_BATCH_SIZE 2368

#ifndef __ASSEMBLER__
#include <cstddef>
#include <cstdint>

#include "search/keystream_walk.h" // shared_schedule_steps

namespace textcrypt {

// Key material throughout: wipe it when done.
struct alignas(64) key_schedule_batch {
    // Out: each lane's permutation after its schedule and two keystream bytes.
    std::uint8_t states[TEXTCRYPT_BATCH_LANES][256];
    // In: the permutation after the shared steps (the identity put through
    // steps 0 to 3 with key bytes 0 to 3), and j after them.
    std::uint8_t start[256];
    std::uint8_t shared_key[4];                        // in: key bytes 0 to 3
    std::uint8_t last_key_byte[TEXTCRYPT_BATCH_LANES]; // in: key byte 4 of each lane
    std::uint8_t start_j;
    // Out: the first two keystream bytes of each lane, keystream[n][lane].
    alignas(16) std::uint8_t keystream[2][TEXTCRYPT_BATCH_LANES];
    // Out: each lane's j after them (i is 2).
    alignas(16) std::uint8_t j[TEXTCRYPT_BATCH_LANES];
};

static_assert(offsetof(key_schedule_batch, states) == TEXTCRYPT_BATCH_STATES);
static_assert(offsetof(key_schedule_batch, start) == TEXTCRYPT_BATCH_START);
static_assert(offsetof(key_schedule_batch, shared_key) == TEXTCRYPT_BATCH_KEY);
static_assert(offsetof(key_schedule_batch, last_key_byte) == TEXTCRYPT_BATCH_KEY + 4);
static_assert(offsetof(key_schedule_batch, start_j) == TEXTCRYPT_BATCH_START_J);
static_assert(offsetof(key_schedule_batch, keystream) == TEXTCRYPT_BATCH_KEYSTREAM);
static_assert(offsetof(key_schedule_batch, j) == TEXTCRYPT_BATCH_J);
static_assert(sizeof(key_schedule_batch) == TEXTCRYPT_BATCH_SIZE);

} // namespace textcrypt

// Run steps 4 to 255 of the eight key schedules from batch->start and the
// first two keystream bytes of each, filling the batch's outputs.
extern "C" void textcrypt_key_schedules_portable(textcrypt::key_schedule_batch* batch) noexcept;
#if TEXTCRYPT_SEARCH_X86_64
extern "C" void textcrypt_key_schedules_x86_64(textcrypt::key_schedule_batch* batch) noexcept;
#endif
#endif

#endif
