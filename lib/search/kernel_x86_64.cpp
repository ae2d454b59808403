// The x86-64 kernel of the key search: kernel_x86_64.S runs eight key
// schedules at a time and checks the first two keystream bytes; this file
// hands it the keys, does the steps each 256 keys share, and walks the rest
// of the tables for the few lanes that get past the first two.
#include "search/kernel_x86_64.h"

#include <cpuid.h>

#include <cstring>

#include "search/keystream_walk.h"

namespace textcrypt {
namespace {

constexpr unsigned lanes = TEXTCRYPT_X86_64_LANES;

std::size_t search(void* scratch_bytes, const keystream_tables& tables, std::uint64_t first,
                   std::uint64_t last, search_candidate* out) noexcept
{
    auto& scratch = *static_cast<x86_64_scratch*>(scratch_bytes);
    scratch.fits = tables.fits;
    std::size_t found = 0;
    std::uint64_t prefix = ~std::uint64_t{0};
    for (std::uint64_t base = first & ~std::uint64_t{lanes - 1}; base < last; base += lanes) {
        if (base >> 8 != prefix) {
            prefix = base >> 8;
            scratch.start_j = run_shared_steps(prefix, scratch.shared_key, scratch.start);
        }
        // The lanes' fifth bytes, base's to base's + 7 (base is a multiple
        // of 8, so they never carry into each other).
        std::uint64_t const fifth = (base & 0xff) * 0x0101010101010101u + 0x0706050403020100u;
        std::memcpy(scratch.last_key_byte, &fifth, sizeof fifth);
        if ((textcrypt_x86_64_schedules(&scratch) & tables.groups) == 0) continue;
        for (unsigned m = 0; m < lanes; ++m) {
            std::uint64_t const index = base + m;
            std::uint64_t const mask = scratch.masks[m] & tables.groups;
            // Only the batches at the range's ends hold keys outside it.
            if (mask == 0 || index < first || index >= last) continue;
            // The lane's keystream goes on from i = 2 in its own permutation.
            std::uint64_t const groups = fits_rest(tables, scratch.lanes[m].s, scratch.j[m], mask);
            if (groups != 0) out[found++] = {index, groups};
        }
    }
    return found;
}

// AVX, and the system saving the upper halves of its registers (XCR0's
// SSE and AVX state bits), as the Intel SDM's check before using AVX goes.
bool usable() noexcept
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return false;
    unsigned xcr0 = 0, xcr0_high = 0;
    asm("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
    return (xcr0 & 0x6) == 0x6;
}

} // namespace

const search_kernel search_kernel_x86_64 = {
    "x86-64 AVX, 32-bit entries", lanes, sizeof(x86_64_scratch), usable, search,
};

} // namespace textcrypt
