/* The key search's kernel in x86-64 assembly over 32-bit permutation entries
   (kernel_x86_64.S, its driver kernel_x86_64.cpp): eight keys at a time.

   This header is read by the assembler too: the offsets below are the layout
   of the kernel's scratch, checked against x86_64_scratch at compile time. */
#ifndef TEXTCRYPT_SEARCH_KERNEL_X86_64_H
#define TEXTCRYPT_SEARCH_KERNEL_X86_64_H

#define TEXTCRYPT_X86_64_LANES 8
/* Lane m's permutation at m * LANE_STRIDE: 256 entries of 4 bytes, then 64
   bytes of padding, so that the lanes' entries of one index fall in
   different cache sets and never 4 KiB apart. */
#define TEXTCRYPT_X86_64_LANE_STRIDE 1088
#define TEXTCRYPT_X86_64_START 8704   /* 256 x 4 bytes */
#define TEXTCRYPT_X86_64_KEY 9728     /* 4 shared key bytes, then the fifth of each lane */
#define TEXTCRYPT_X86_64_START_J 9740 /* 4 bytes */
#define TEXTCRYPT_X86_64_FITS 9744    /* pointer: the tables' fits[0], fits[1] after it */
#define TEXTCRYPT_X86_64_MASKS 9752   /* 8 x 8 bytes */
#define TEXTCRYPT_X86_64_J 9816       /* 8 bytes */
#define TEXTCRYPT_X86_64_SIZE 9856

#ifndef __ASSEMBLER__
#include <cstddef>
#include <cstdint>

#include "search/kernel.h"

namespace textcrypt {

// The kernel's scratch: key material throughout (the caller wipes it).
struct alignas(64) x86_64_scratch {
    // Out: each lane's permutation after its schedule and two keystream bytes.
    struct alignas(64) lane {
        std::uint32_t s[256];
        std::uint8_t padding[TEXTCRYPT_X86_64_LANE_STRIDE - 1024];
    } lanes[TEXTCRYPT_X86_64_LANES];
    // In: the identity put through the schedule's steps 0 to 3 (the ones that
    // read only key bytes 0 to 3, shared by 256 keys in a row), and j after them.
    std::uint32_t start[256];
    std::uint8_t shared_key[4];                         // in: key bytes 0 to 3
    std::uint8_t last_key_byte[TEXTCRYPT_X86_64_LANES]; // in: key byte 4 of each lane
    std::uint32_t start_j;
    const std::uint64_t (*fits)[256]; // in: the tables' first two positions
    // Out: fits[0][keystream byte 0] & fits[1][keystream byte 1] of each lane.
    std::uint64_t masks[TEXTCRYPT_X86_64_LANES];
    // Out: each lane's j after those two bytes (i is 2).
    std::uint8_t j[TEXTCRYPT_X86_64_LANES];
};

static_assert(sizeof(x86_64_scratch::lane) == TEXTCRYPT_X86_64_LANE_STRIDE);
static_assert(offsetof(x86_64_scratch, start) == TEXTCRYPT_X86_64_START);
static_assert(offsetof(x86_64_scratch, shared_key) == TEXTCRYPT_X86_64_KEY);
static_assert(offsetof(x86_64_scratch, last_key_byte) == TEXTCRYPT_X86_64_KEY + 4);
static_assert(offsetof(x86_64_scratch, start_j) == TEXTCRYPT_X86_64_START_J);
static_assert(offsetof(x86_64_scratch, fits) == TEXTCRYPT_X86_64_FITS);
static_assert(offsetof(x86_64_scratch, masks) == TEXTCRYPT_X86_64_MASKS);
static_assert(offsetof(x86_64_scratch, j) == TEXTCRYPT_X86_64_J);
static_assert(sizeof(x86_64_scratch) == TEXTCRYPT_X86_64_SIZE);

// The kernel (x86-64 with AVX: its usable() asks the CPU).
extern const search_kernel search_kernel_x86_64;

} // namespace textcrypt

// Runs steps 4 to 255 of eight key schedules from scratch->start and the
// first two keystream bytes of each, filling the scratch's outputs; returns
// the masks of all lanes or-ed together (zero: no lane fits the first two).
// The scratch is 64-byte aligned and the CPU has AVX (search_kernel_x86_64's
// usable()); it reads start, start_j, shared_key, last_key_byte and fits,
// and writes the lanes' permutations (not their padding), masks and j.
extern "C" std::uint64_t textcrypt_x86_64_schedules(textcrypt::x86_64_scratch* scratch) noexcept;
#endif

#endif
