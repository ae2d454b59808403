// RC4 on x86-64 with GCC or clang: the key schedule of a 16-byte key and the
// keystream in assembly written for them, chosen by CMake (TEXTCRYPT_RC4);
// rc4_portable.cpp is the C++ form and gives the same bytes.
//
// Gain over rc4_portable.cpp, bench/primitives_bench (Release, g++ 12),
// medians of three runs of five repetitions on an AMD EPYC of family 25
// model 1 (Zen 3) at 2.45 GHz, a virtual machine shared with other work:
//
//                     portable          assembly          gain
//   key schedule      470 ns            366 ns            1.3 x
//   keystream, 1 MiB  1.97 ns per byte  1.32 ns per byte  1.5 x
//                     (4.8 cycles)      (3.2 cycles)
//
// Every call of the exports runs the schedule once and the keystream over its
// whole text, so both gains reach every call: worth the assembly.
#include <algorithm>
#include <cstring>

#include "builtin/rc4.h"
#include "builtin/rc4_steps.h"

namespace textcrypt {
namespace {

// The assembly keeps j in a register whose upper bits are zero and adds to its
// low byte alone ("addb"), so one instruction both adds and wraps modulo 256,
// and the register indexes the state as it is. The steps of a block address
// their entries at fixed offsets from the block's first entry; the entry
// after the block's last comes through a pointer of its own, as it wraps to
// s[0] after s[255]. Each step's read-ahead and its branch are those of the
// C++ loops.

// Schedule step C of a 16-step block for a 16-byte key: x holds s[k] for
// k = base + C, and the entry two ahead is read before the swap, so the
// load has a whole step to wait for the stores before it. Entry k + 1 was
// read a step ago into w; the swap changes it when j = k + 1 (then it is x),
// which a branch selects, and changes entry k + 2 when j = k + 2 (then a is
// stale and x is its value), which a conditional move selects off the path
// of j.
#define SCHEDULE_STEP(C, AHEAD)                                                                    \
    "addb %b[x], %b[j]\n\t"                                                                        \
    "addb " #C "(%[key]), %b[j]\n\t"                                                               \
    "movl (%[s],%[j],4), %k[y]\n\t"                                                                \
    "movl " AHEAD ", %k[a]\n\t"                                                                    \
    "movl %k[y], 4*" #C "(%[block])\n\t"                                                           \
    "movl %k[x], (%[s],%[j],4)\n\t"                                                                \
    "movq %[x], %[old]\n\t"                                                                        \
    "leaq " #C "+1(%[base]), %[k]\n\t"                                                             \
    "cmpq %[k], %[j]\n\t"                                                                          \
    "je 1" #C "f\n\t"                                                                              \
    "movq %[w], %[x]\n"                                                                            \
    "1" #C ":\n\t"                                                                                 \
    "leaq " #C "+2(%[base]), %[k]\n\t"                                                             \
    "cmpq %[k], %[j]\n\t"                                                                          \
    "movq %[a], %[w]\n\t"                                                                          \
    "cmoveq %[old], %[w]\n\t"
#define SCHEDULE_STEP_IN(C) SCHEDULE_STEP(C, "4*(" #C "+2)(%[block])")

void schedule_16_byte_key(std::uint32_t* s, const std::uint8_t* key) noexcept
{
    for (unsigned k = 0; k < 256; ++k) s[k] = k;
    std::uint64_t x = 0; // s[0]
    std::uint64_t w = 1; // s[1]
    std::uint64_t j = 0;
    for (std::uint64_t base = 0; base < 256; base += 16) {
        // Entries 256 and 257 of the last block read s[0] and s[1]; the
        // schedule ends before they are used.
        std::uint32_t* const after = s + ((base + 16) & 255);
        std::uint64_t y, a, k, old;
        // clang-format off
        asm volatile(SCHEDULE_STEP_IN(0) SCHEDULE_STEP_IN(1) SCHEDULE_STEP_IN(2)
                     SCHEDULE_STEP_IN(3) SCHEDULE_STEP_IN(4) SCHEDULE_STEP_IN(5)
                     SCHEDULE_STEP_IN(6) SCHEDULE_STEP_IN(7) SCHEDULE_STEP_IN(8)
                     SCHEDULE_STEP_IN(9) SCHEDULE_STEP_IN(10) SCHEDULE_STEP_IN(11)
                     SCHEDULE_STEP_IN(12) SCHEDULE_STEP_IN(13)
                     SCHEDULE_STEP(14, "(%[after])") SCHEDULE_STEP(15, "4(%[after])")
                     : [x] "+q"(x), [j] "+q"(j), [w] "+r"(w), [y] "=&r"(y), [a] "=&r"(a),
                       [k] "=&r"(k), [old] "=&r"(old)
                     : [s] "r"(s), [block] "r"(s + base), [after] "r"(after), [base] "r"(base),
                       [key] "r"(key)
                     : "memory", "cc");
        // clang-format on
    }
}

// Keystream step C of an 8-step block: i = base + C, x holds s[i], and the
// byte goes into bits 8C to 8C + 7 of acc. NEXT reads entry i + 1 ahead of
// the swap; NEXT_INDEX puts i + 1 into `out`, free again once the byte is in
// acc, for the branch.
// clang-format off
#define KEYSTREAM_STEP(C, NEXT, NEXT_INDEX)                                                        \
    "addb %b[x], %b[j]\n\t"                                                                        \
    "movl (%[s],%[j],4), %k[y]\n\t"                                                                \
    "movl " NEXT ", %k[next]\n\t"                                                                  \
    "movl %k[y], 4*" #C "(%[block])\n\t"                                                           \
    "movl %k[x], (%[s],%[j],4)\n\t"                                                                \
    "addb %b[x], %b[y]\n\t"                                                                        \
    "movl (%[s],%[y],4), %k[out]\n\t"                                                              \
    "shlq $8*" #C ", %[out]\n\t"                                                                   \
    "orq %[out], %[acc]\n\t"                                                                       \
    NEXT_INDEX                                                                                     \
    "cmpq %[out], %[j]\n\t"                                                                        \
    "je 1" #C "f\n\t"                                                                              \
    "movq %[next], %[x]\n"                                                                         \
    "1" #C ":\n\t"
#define KEYSTREAM_STEP_IN(C)                                                                       \
    KEYSTREAM_STEP(C, "4*(" #C "+1)(%[block])", "leaq " #C "+1(%[base]), %[out]\n\t")
// clang-format on

// XORs 8 * blocks keystream bytes into data, for a state with x = s[next
// index] whose blocks all end by s[255]: next_index + 8 * blocks <= 256.
void keystream_blocks(std::uint32_t* s, std::uint64_t& next_index, std::uint64_t& j,
                      std::uint64_t& x, std::uint8_t* data, std::size_t blocks) noexcept
{
    std::uint64_t base = next_index;
    for (; blocks != 0; --blocks, data += 8) {
        std::uint64_t const after = (base + 8) & 255;
        std::uint64_t acc = 0, y, next, out;
        // clang-format off
        asm volatile(KEYSTREAM_STEP_IN(0) KEYSTREAM_STEP_IN(1) KEYSTREAM_STEP_IN(2)
                     KEYSTREAM_STEP_IN(3) KEYSTREAM_STEP_IN(4) KEYSTREAM_STEP_IN(5)
                     KEYSTREAM_STEP_IN(6)
                     KEYSTREAM_STEP(7, "(%[s],%[after],4)", "movq %[after], %[out]\n\t")
                     : [x] "+q"(x), [j] "+q"(j), [acc] "+r"(acc), [y] "=&q"(y),
                       [next] "=&r"(next), [out] "=&r"(out)
                     : [s] "r"(s), [block] "r"(s + base), [base] "r"(base), [after] "r"(after)
                     : "memory", "cc");
        // clang-format on
        std::uint64_t word;
        std::memcpy(&word, data, sizeof word);
        word ^= acc;
        std::memcpy(data, &word, sizeof word);
        base = after;
    }
    next_index = base;
}

#undef SCHEDULE_STEP
#undef SCHEDULE_STEP_IN
#undef KEYSTREAM_STEP
#undef KEYSTREAM_STEP_IN

} // namespace

void rc4_init(rc4_state* state, const std::uint8_t* key, std::size_t key_size) noexcept
{
    if (key_size == 16)
        schedule_16_byte_key(state->s, key);
    else
        rc4_steps::schedule_any_key(state->s, key, key_size);
    state->i = 0;
    state->j = 0;
}

void rc4_apply(rc4_state* state, std::uint8_t* data, std::size_t size) noexcept
{
    using rc4_steps::keystream_byte;
    std::uint32_t* __restrict const s = state->s;
    std::uint8_t i = state->i;
    std::uint8_t j = state->j;
    std::uint32_t si = s[static_cast<std::uint8_t>(i + 1)];
    std::size_t n = 0;

    // Whole blocks wherever the next index leaves room for one before s[255],
    // single bytes where it does not (once, up to the first wrap: blocks that
    // start at a multiple of 8 always fit).
    while (size - n >= 8) {
        std::uint64_t next_index = static_cast<std::uint8_t>(i + 1);
        if (next_index > 248) {
            data[n++] ^= static_cast<std::uint8_t>(keystream_byte(s, i, j, si));
            continue;
        }
        std::size_t const blocks = std::min<std::size_t>((size - n) / 8, (256 - next_index) / 8);
        std::uint64_t wide_j = j;
        std::uint64_t x = si;
        keystream_blocks(s, next_index, wide_j, x, data + n, blocks);
        n += 8 * blocks;
        i = static_cast<std::uint8_t>(next_index - 1);
        j = static_cast<std::uint8_t>(wide_j);
        si = static_cast<std::uint32_t>(x);
    }
    for (; n < size; ++n) data[n] ^= static_cast<std::uint8_t>(keystream_byte(s, i, j, si));

    state->i = i;
    state->j = j;
}

} // namespace textcrypt
