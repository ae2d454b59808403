#include "builtin/rc4.h"

#include <algorithm>
#include <bit>
#include <cstring>

// On x86-64 the two loops run as assembly written for them (below); the C++
// loops are the portable form and give the same bytes.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(TEXTCRYPT_PORTABLE_RC4)
#define TEXTCRYPT_RC4_X86_64 1
#endif

namespace textcrypt {
namespace {

// Both loops advance j by the state entry at the next index, which the swap
// just made may have written. Waiting for that store would put a store and a
// load on the path from one j to the next. Instead the entry is read ahead of
// the swap: the swap can only have changed it when j is the next index, and
// then the entry is the one the swap put there. Which of the two it is, is a
// well-predicted branch (taken 1 time in 256), off that path.
//
// Indices are 8-bit values, so their arithmetic wraps modulo 256 by itself.

// The key schedule, with the key byte for step k found by `key_at(k)`.
template <class KeyAt> inline void schedule(std::uint32_t* __restrict s, KeyAt key_at) noexcept
{
    for (unsigned k = 0; k < 256; ++k) s[k] = k;
    std::uint32_t t = s[0];
    auto j = static_cast<std::uint8_t>(t + key_at(0));
    for (unsigned k = 0; k < 256; ++k) {
        auto const next_k = static_cast<std::uint8_t>(k + 1);
        std::uint32_t const next = s[next_k];
        std::uint32_t const next_key = key_at(next_k);
        s[k] = s[j];
        s[j] = t;
        if (j != next_k) [[likely]]
            t = next;
        j = static_cast<std::uint8_t>(j + t + next_key);
    }
}

// One keystream byte: i and j move on, s[i] and s[j] swap. `si` holds s[i + 1]
// on entry and on return.
inline std::uint32_t keystream_byte(std::uint32_t* __restrict s, std::uint8_t& i, std::uint8_t& j,
                                    std::uint32_t& si) noexcept
{
    i = static_cast<std::uint8_t>(i + 1);
    auto const next_i = static_cast<std::uint8_t>(i + 1);
    j = static_cast<std::uint8_t>(j + si);
    std::uint32_t const sj = s[j];
    std::uint32_t const next = s[next_i];
    s[i] = sj;
    s[j] = si;
    std::uint32_t const out = s[static_cast<std::uint8_t>(si + sj)];
    if (j != next_i) [[likely]]
        si = next;
    return out;
}

#if !TEXTCRYPT_RC4_X86_64
// Shift that puts the b-th keystream byte of a word at the b-th byte in memory.
constexpr unsigned byte_shift(unsigned b)
{
    return std::endian::native == std::endian::little ? 8 * b : 56 - 8 * b;
}
#else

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

#endif

} // namespace

void rc4_init(rc4_state* state, const std::uint8_t* key, std::size_t key_size) noexcept
{
#if TEXTCRYPT_RC4_X86_64
    if (key_size == 16) {
        schedule_16_byte_key(state->s, key);
        state->i = 0;
        state->j = 0;
        return;
    }
#endif
    // Key sizes that divide 256 (the 16 bytes of the ciphers here among them)
    // find their key byte with a mask instead of a division.
    if ((key_size & (key_size - 1)) == 0) {
        std::size_t const mask = key_size - 1;
        schedule(state->s, [=](unsigned k) -> std::uint32_t { return key[k & mask]; });
    } else {
        schedule(state->s, [=](unsigned k) -> std::uint32_t { return key[k % key_size]; });
    }
    state->i = 0;
    state->j = 0;
}

void rc4_apply(rc4_state* state, std::uint8_t* data, std::size_t size) noexcept
{
    std::uint32_t* __restrict const s = state->s;
    std::uint8_t i = state->i;
    std::uint8_t j = state->j;
    std::uint32_t si = s[static_cast<std::uint8_t>(i + 1)];
    std::size_t n = 0;

#if TEXTCRYPT_RC4_X86_64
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
#else
    // Eight keystream bytes are gathered into one word, so the data takes one
    // load and one store per eight bytes instead of per byte.
    for (; size - n >= 8; n += 8) {
        std::uint64_t keystream = 0;
        for (unsigned b = 0; b < 8; ++b)
            keystream |= std::uint64_t{keystream_byte(s, i, j, si)} << byte_shift(b);
        std::uint64_t word;
        std::memcpy(&word, data + n, sizeof word);
        word ^= keystream;
        std::memcpy(data + n, &word, sizeof word);
    }
#endif
    for (; n < size; ++n) data[n] ^= static_cast<std::uint8_t>(keystream_byte(s, i, j, si));

    state->i = i;
    state->j = j;
}

} // namespace textcrypt
