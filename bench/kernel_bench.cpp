// A key search kernel alone: keys a second on N threads, each searching a
// range of its own in chunks as the search's driver hands them out, and
// cycles a key a thread. Tables from the forms of two texts, as
// bench/recover_bench searches, over keys where none fits.
// Usage: textcrypt_kernel_bench [THREADS [LOG2_KEYS_PER_THREAD [RUNS [KERNEL]]]]
//        (default: every core, 24, 3, the kernel a search chooses; KERNEL is
//        the name of one of search_kernels(), "list" lists them)
// Prints one line a run and then the median's:
//   RESULT <kernel name> T=<threads> <keys a second> keys/s <cycles> cycles/key
// Cycles: as key_search_bench.h says.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "key_search_bench.h"
#include "search/kernels.h"
#include "search/text_rule.h"
#include "textcrypt.hpp"

namespace {

using textcrypt::keystream_tables;
using textcrypt::search_candidate;
using textcrypt::search_kernel;

// Keys a call, as the search's driver hands them out.
constexpr std::uint64_t chunk_keys = 65536;

// One group of both forms: bit 0 where a keystream byte gives each form an
// allowed byte at that position (zero at its last), as the search's tables.
std::vector<std::array<std::uint64_t, 256>> fits_of(const std::vector<std::string>& forms)
{
    std::size_t longest = 0;
    for (const std::string& form : forms) longest = std::max(longest, form.size());
    std::vector<std::array<std::uint64_t, 256>> fits(std::max<std::size_t>(2, longest));
    for (std::size_t p = 0; p < fits.size(); ++p)
        for (unsigned keystream = 0; keystream < 256; ++keystream) {
            bool fit = true;
            for (const std::string& form : forms) {
                if (p >= form.size()) continue;
                auto const plain =
                    static_cast<std::uint8_t>(static_cast<std::uint8_t>(form[p]) ^ keystream);
                fit =
                    fit && (p + 1 == form.size()
                                ? plain == 0
                                : textcrypt::text_byte_allowed(plain, textcrypt::text_rule::ascii));
            }
            fits[p][keystream] = fit ? 1 : 0;
        }
    return fits;
}

struct measured {
    double keys_per_second;
    double cycles_per_key; // a thread
    std::uint64_t candidates;
};

// `threads` threads search `keys` keys a thread from 2^39 on, taking chunks
// in turn as the search's driver hands them out (a thread slowed by other
// work takes fewer). A key or two among them may fit by chance (1 in about
// 10^9 here); a search checks them in full.
measured run(const search_kernel& kernel, const keystream_tables& tables, unsigned threads,
             std::uint64_t keys)
{
    double const scale = textcrypt_bench::cycles_per_tick();
    std::uint64_t const first = std::uint64_t{1} << 39;
    std::uint64_t const last = first + keys * threads;
    std::atomic<std::uint64_t> next = first;
    std::atomic<std::uint64_t> candidates = 0;
    std::vector<std::thread> workers;
    auto const start = std::chrono::steady_clock::now();
    std::uint64_t const ticks_before = textcrypt_bench::tick_count();
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            struct aligned_delete {
                void operator()(std::byte* p) const
                {
                    ::operator delete[](p, std::align_val_t{64});
                }
            };
            std::unique_ptr<std::byte[], aligned_delete> scratch(
                new (std::align_val_t{64}) std::byte[kernel.scratch_size]);
            std::vector<search_candidate> out(chunk_keys);
            std::size_t found = 0;
            for (std::uint64_t lo = next.fetch_add(chunk_keys); lo < last;
                 lo = next.fetch_add(chunk_keys))
                found += kernel.search(scratch.get(), tables, lo, lo + chunk_keys, out.data());
            candidates += found;
        });
    for (std::thread& worker : workers) worker.join();
    double const cycles = static_cast<double>(textcrypt_bench::tick_count() - ticks_before) * scale;
    double const seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double const count = static_cast<double>(keys) * threads;
    return {count / seconds, cycles * threads / count, candidates};
}

} // namespace

int main(int argc, char** argv)
{
    unsigned const threads = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10))
                                      : std::max(1u, std::thread::hardware_concurrency());
    unsigned const log2_keys =
        argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 24;
    unsigned const runs = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 3;
    std::string const name = argc > 4 ? argv[4] : textcrypt::chosen_search_kernel().name;
    if (threads == 0 || log2_keys < 16 || log2_keys > 34 || runs == 0) {
        std::fprintf(stderr, "usage: textcrypt_kernel_bench [THREADS [LOG2_KEYS_PER_THREAD (16 "
                             "to 34) [RUNS [KERNEL]]]]\n");
        return 2;
    }
    const search_kernel* chosen = nullptr;
    for (const search_kernel* kernel : textcrypt::search_kernels()) {
        if (name == "list") std::printf("%s\n", kernel->name);
        if (name == kernel->name) chosen = kernel;
    }
    if (name == "list") return 0;
    if (chosen == nullptr || !chosen->usable()) {
        std::fprintf(stderr, "kernel_bench: no kernel \"%s\" this CPU can run\n", name.c_str());
        return 1;
    }
    const search_kernel& kernel = *chosen;
    std::vector<std::array<std::uint64_t, 256>> const fits =
        fits_of(textcrypt_bench::searched_forms());
    keystream_tables const tables{fits.size(),
                                  reinterpret_cast<const std::uint64_t(*)[256]>(fits.data()), 1};
    std::vector<measured> results;
    for (unsigned r = 0; r < runs; ++r) {
        results.push_back(run(kernel, tables, threads, std::uint64_t{1} << log2_keys));
        std::printf("run %u: %s T=%u %.3f M keys/s %.0f cycles/key, %llu candidates\n", r,
                    kernel.name, threads, results.back().keys_per_second / 1e6,
                    results.back().cycles_per_key,
                    static_cast<unsigned long long>(results.back().candidates));
    }
    std::sort(results.begin(), results.end(), [](const measured& a, const measured& b) {
        return a.keys_per_second < b.keys_per_second;
    });
    measured const median = results[results.size() / 2];
    std::printf("RESULT %s T=%u %.0f keys/s %.0f cycles/key\n", kernel.name, threads,
                median.keys_per_second, median.cycles_per_key);
    return 0;
}
