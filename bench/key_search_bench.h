// What the key search's benchmarks share (recover_bench.cpp, kernel_bench.cpp):
// the forms they search and the cycle count of the time they took.
//
// Cycles (x86-64 only) are core cycles: the time stamp counter ticks at a
// fixed rate whatever the core's clock does, so its ticks are scaled by the
// core cycles a tick that a chain of dependent additions (one a cycle)
// measures just before. Where perf can read the cycle counter, `perf stat -e
// cycles` over one thread gives the same figure directly.
#ifndef TEXTCRYPT_BENCH_KEY_SEARCH_BENCH_H
#define TEXTCRYPT_BENCH_KEY_SEARCH_BENCH_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include "textcrypt.hpp"

namespace textcrypt_bench {

inline std::uint64_t tick_count()
{
#if defined(__x86_64__)
    return __rdtsc();
#else
    return 0;
#endif
}

// Core cycles a time stamp counter tick, or 0 where there is none.
inline double cycles_per_tick()
{
#if defined(__x86_64__)
    std::uint64_t const rounds = 50'000'000; // 8 dependent additions each
    std::uint64_t value = 0, left = rounds;
    std::uint64_t const before = tick_count();
    asm volatile("1:\n\t"
                 ".rept 8\n\t"
                 "addq $1, %0\n\t"
                 ".endr\n\t"
                 "decq %1\n\t"
                 "jnz 1b"
                 : "+r"(value), "+r"(left));
    return 8.0 * rounds / static_cast<double>(tick_count() - before);
#else
    return 0;
#endif
}

// The decoded forms of `texts` under the raw key of `index`.
inline std::vector<std::string> forms_under(std::uint64_t index,
                                            std::initializer_list<const char*> texts)
{
    textcrypt::raw_key_bytes const raw = textcrypt::raw_key_of_index(index);
    textcrypt::pass_phrase_key const key =
        textcrypt::pass_phrase_key::from_raw_key({raw.data(), raw.size()});
    std::vector<std::string> forms;
    for (const char* text : texts) forms.push_back(textcrypt::decode_form(key.encrypt(text)));
    return forms;
}

// The forms of two texts of 11 characters under a key that is not in the
// ranges the benchmarks search, as a user's search spends nearly all its time.
inline std::vector<std::string> searched_forms()
{
    return forms_under(0x0123456789, {"4711-0815-x", "hello world"});
}

} // namespace textcrypt_bench

#endif
