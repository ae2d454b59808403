// The kernels' list, the self-test every kernel passes before it searches,
// and the choice of one.
#include "search/kernels.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "builtin/rc4.h"
#include "search/batch_kernels.h"
#if TEXTCRYPT_SEARCH_X86_64
#include "search/kernel_x86_64.h"
#endif
#include "textcrypt.hpp"

namespace textcrypt {
namespace {

const search_kernel* const compiled_in[] = {
#if TEXTCRYPT_SEARCH_X86_64
    &search_kernel_x86_64,
    &x86_64_byte_search_kernel,
#endif
    &portable_search_kernel,
};

// The self-test's batch: 2,048 keys from a base whose last byte is 0xfd, so
// that it starts and ends inside a batch of eight and crosses from one set of
// four shared key bytes to the next eight times.
constexpr std::uint64_t test_first = 0x5b2d7c1efd;
constexpr std::size_t test_keys = 2048;
constexpr std::size_t test_positions = 256;
using test_keystream = std::array<std::uint8_t, test_positions>;

// Group 0 lets keys through at random (3 byte values in 4 at the first two
// positions, 251 in 256 at the others: a few of the 2,048 keys pass all 256
// positions); group g of 1 to 63 lets through the keystream of key
// planted[g - 1] alone, bar one position for the last four (a key that fails
// at position 2, 100, 254 or 255 only, as a form's last byte may make it).
constexpr std::size_t planted[63] = {
    0,    test_keys - 1, 3,    4,    7,    8,    11,   255,  256,  258,  259,  511,  512,
    515,  1000,          1001, 1002, 1003, 1004, 1005, 1006, 1007, 1500, 1501, 1502, 1503,
    2040, 2041,          2042, 2043, 2044, 2045, 2046, 17,   29,   41,   53,   65,   77,
    89,   101,           113,  125,  137,  149,  161,  173,  185,  197,  209,  221,  233,
    245,  257,           1999, 1998, 1997, 1996, 1995, 100,  200,  300,  400};
constexpr std::size_t near_miss_at[4] = {2, 100, 254, 255};

// A fixed pseudo-random byte of (p, k): a 32-bit mix (the finaliser of
// MurmurHash3), so the test is the same on every run and CPU.
std::uint8_t mixed(std::size_t p, unsigned k) noexcept
{
    std::uint32_t h = static_cast<std::uint32_t>(p * 256 + k) * 0x9e3779b1u;
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return static_cast<std::uint8_t>(h);
}

// Each key's first 256 keystream bytes by the library's own RC4.
std::vector<test_keystream> reference_keystreams()
{
    std::vector<test_keystream> keystreams(test_keys);
    rc4_state rc4;
    for (std::size_t n = 0; n < test_keys; ++n) {
        std::uint8_t key[16] = {};
        std::uint64_t const index = test_first + n;
        for (std::size_t b = 0; b < raw_key_size; ++b)
            key[b] = static_cast<std::uint8_t>(index >> (8 * (raw_key_size - 1 - b)));
        rc4_init(&rc4, key, sizeof key);
        keystreams[n].fill(0);
        rc4_apply(&rc4, keystreams[n].data(), test_positions);
    }
    secure_wipe(&rc4, sizeof rc4);
    return keystreams;
}

struct aligned_free {
    std::size_t size;
    void operator()(void* p) const noexcept
    {
        secure_wipe(p, size);
        ::operator delete (p, std::align_val_t{64});
    }
};

} // namespace

std::span<const search_kernel* const> search_kernels() noexcept { return compiled_in; }

bool passes_self_test(const search_kernel& kernel)
{
    std::vector<test_keystream> const keystreams = reference_keystreams();
    std::unique_ptr<std::uint64_t[][256]> const fits(new std::uint64_t[test_positions][256]);
    for (std::size_t p = 0; p < test_positions; ++p)
        for (unsigned k = 0; k < 256; ++k) fits[p][k] = mixed(p, k) < (p < 2 ? 192 : 251) ? 1 : 0;
    for (std::size_t g = 1; g < 64; ++g) {
        const test_keystream& keystream = keystreams[planted[g - 1]];
        for (std::size_t p = 0; p < test_positions; ++p)
            if (g < 60 || p != near_miss_at[g - 60]) fits[p][keystream[p]] |= std::uint64_t{1} << g;
    }
    keystream_tables const tables{test_positions, fits.get(), ~std::uint64_t{0}};

    std::vector<search_candidate> expected;
    for (std::size_t n = 0; n < test_keys; ++n) {
        std::uint64_t groups = tables.groups;
        for (std::size_t p = 0; p < test_positions; ++p) groups &= fits[p][keystreams[n][p]];
        if (groups != 0) expected.push_back({test_first + n, groups});
    }

    std::unique_ptr<void, aligned_free> const scratch(
        ::operator new (kernel.scratch_size, std::align_val_t{64}),
        aligned_free{kernel.scratch_size});
    std::vector<search_candidate> out(test_keys, search_candidate{~std::uint64_t{0}, 0});
    std::size_t const count =
        kernel.search(scratch.get(), tables, test_first, test_first + test_keys, out.data());
    if (count != expected.size()) return false;
    for (std::size_t c = 0; c < count; ++c)
        if (out[c].index != expected[c].index || out[c].groups != expected[c].groups) return false;
    return true;
}

const search_kernel& choose_search_kernel(std::span<const search_kernel* const> kernels)
{
    for (const search_kernel* kernel : kernels)
        if (kernel->usable() && passes_self_test(*kernel)) return *kernel;
    throw std::runtime_error(
        "textcrypt: no key search kernel passes its self-test on this CPU; a search "
        "would miss keys");
}

const search_kernel& chosen_search_kernel()
{
    static const search_kernel* const chosen = &choose_search_kernel(search_kernels());
    return *chosen;
}

} // namespace textcrypt
