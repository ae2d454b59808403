// The key search's kernels against the library's RC4, key by key: every
// candidate and its groups over random ranges, and planted keys at the
// places where a kernel's inputs change (the ends of the key space, the
// edges of its lanes and of the 256 keys that share their first four bytes).
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "builtin/rc4.h"
#include "search/kernels.h"
#include "textcrypt.hpp"

namespace textcrypt {
namespace {

constexpr std::size_t max_positions = 256;

// fits[p][k] for up to 256 positions, and the tables over them.
struct tables_holder {
    std::vector<std::array<std::uint64_t, 256>> fits;
    keystream_tables tables{};

    tables_holder(std::size_t positions, std::uint64_t groups) : fits(positions)
    {
        for (auto& position : fits) position.fill(0);
        tables = {positions, reinterpret_cast<const std::uint64_t(*)[256]>(fits.data()), groups};
    }
};

std::vector<std::uint8_t> keystream_of(std::uint64_t index, std::size_t size)
{
    std::uint8_t key[16] = {};
    for (std::size_t b = 0; b < raw_key_size; ++b)
        key[b] = static_cast<std::uint8_t>(index >> (8 * (raw_key_size - 1 - b)));
    rc4_state rc4;
    rc4_init(&rc4, key, sizeof key);
    std::vector<std::uint8_t> keystream(size, 0);
    rc4_apply(&rc4, keystream.data(), keystream.size());
    return keystream;
}

// What a kernel must find: each key's keystream through every position.
std::vector<search_candidate> expected_candidates(const keystream_tables& tables,
                                                  std::uint64_t first, std::uint64_t last)
{
    std::vector<search_candidate> found;
    for (std::uint64_t index = first; index < last; ++index) {
        std::vector<std::uint8_t> const keystream = keystream_of(index, tables.positions);
        std::uint64_t groups = tables.groups;
        for (std::size_t p = 0; p < tables.positions; ++p) groups &= tables.fits[p][keystream[p]];
        if (groups != 0) found.push_back({index, groups});
    }
    return found;
}

// The kernel's candidates, from scratch and output that start as junk.
std::vector<search_candidate> kernel_candidates(const search_kernel& kernel,
                                                const keystream_tables& tables, std::uint64_t first,
                                                std::uint64_t last)
{
    struct aligned_delete {
        void operator()(std::byte* p) const { ::operator delete[](p, std::align_val_t{64}); }
    };
    std::unique_ptr<std::byte[], aligned_delete> scratch(new (std::align_val_t{64})
                                                             std::byte[kernel.scratch_size]);
    std::memset(scratch.get(), 0xa5, kernel.scratch_size);
    std::vector<search_candidate> out(last - first, {0xa5a5a5a5a5a5a5a5u, 0xa5a5a5a5a5a5a5a5u});
    std::size_t const count = kernel.search(scratch.get(), tables, first, last, out.data());
    EXPECT_LE(count, out.size());
    out.resize(std::min(count, out.size()));
    return out;
}

void expect_same(const std::vector<search_candidate>& found,
                 const std::vector<search_candidate>& expected)
{
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t n = 0; n < found.size(); ++n) {
        EXPECT_EQ(found[n].index, expected[n].index) << n;
        EXPECT_EQ(found[n].groups, expected[n].groups) << n;
    }
}

// Each kernel of this build that this CPU can run.
std::vector<const search_kernel*> kernels()
{
    std::vector<const search_kernel*> usable;
    for (const search_kernel* kernel : search_kernels())
        if (kernel->usable()) usable.push_back(kernel);
    return usable;
}

// Every bit set with probability 1/2 at the first `dense` positions and 1/16
// behind them: many keys get past the first two bytes, some through all. The
// bits of groups the tables do not have are set too: no kernel reports them.
void fill_by_chance(tables_holder& holder, std::size_t dense, std::mt19937_64& random)
{
    for (std::size_t p = 0; p < holder.fits.size(); ++p)
        for (std::uint64_t& fits : holder.fits[p]) {
            fits = random();
            if (p >= dense) fits &= random() & random() & random();
        }
}

TEST(KernelCandidates, CandidatesOfRandomRanges)
{
    // The fewest positions, a few, many; one group, a few, all 64 (the top
    // bit too). Bits are dense at the first `dense` positions: keys end there,
    // or a little after, or pass through all.
    struct shape {
        std::size_t positions;
        std::uint64_t groups;
        std::size_t dense;
    };
    std::mt19937_64 random(20270104);
    for (const search_kernel* kernel : kernels()) {
        SCOPED_TRACE(kernel->name);
        for (shape const s : {shape{2, 0x1, 2}, shape{5, 0x7, 4}, shape{9, ~std::uint64_t{0}, 9},
                              shape{max_positions, 0x8000000000000005u, 4}}) {
            SCOPED_TRACE(s.positions);
            tables_holder holder(s.positions, s.groups);
            fill_by_chance(holder, s.dense, random);
            std::size_t candidates = 0;
            for (int range = 0; range < 4; ++range) {
                std::uint64_t const first = random() % (key_space_size - 4096);
                std::uint64_t const last = first + 1 + random() % 700;
                SCOPED_TRACE(first);
                std::vector<search_candidate> const expected =
                    expected_candidates(holder.tables, first, last);
                candidates += expected.size();
                expect_same(kernel_candidates(*kernel, holder.tables, first, last), expected);
            }
            if (s.dense == s.positions) {
                EXPECT_GT(candidates, 0u);
            }
        }
    }
}

TEST(KernelCandidates, PlantedKeysAtTheEdges)
{
    // Each planted key's keystream fits its own group through all 256
    // positions; every other key gets past the first two positions by chance
    // half the time, and fails soon after.
    std::vector<std::uint64_t> const planted = {
        0x0000000000, 0x0000000001, 0x0000000007, 0x0000000008, 0x00000000ff,
        0x0000000100, 0x12345678f7, 0x12345678f8, 0x12345678ff, 0x1234567900,
        0x1234567907, 0xfffffffff8, 0xfffffffffe, 0xffffffffff};
    tables_holder holder(max_positions, 0);
    std::mt19937_64 random(7);
    for (std::size_t p = 0; p < 2; ++p)
        for (std::uint64_t& fits : holder.fits[p]) fits = random();
    for (std::size_t n = 0; n < planted.size(); ++n) {
        std::uint64_t const group = std::uint64_t{1} << (63 - n);
        holder.tables.groups |= group;
        std::vector<std::uint8_t> const keystream = keystream_of(planted[n], max_positions);
        for (std::size_t p = 0; p < max_positions; ++p) holder.fits[p][keystream[p]] |= group;
    }
    // (first, last): the whole neighbourhood, and each planted key alone.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges = {
        {0, 0x203}, {0x1234567801, 0x1234567a09}, {0xfffffffe00, key_space_size}};
    for (std::uint64_t const index : planted) ranges.push_back({index, index + 1});
    for (const search_kernel* kernel : kernels()) {
        SCOPED_TRACE(kernel->name);
        for (auto const& [first, last] : ranges) {
            SCOPED_TRACE(first);
            std::vector<search_candidate> const expected =
                expected_candidates(holder.tables, first, last);
            for (std::uint64_t const index : planted) {
                if (index >= first && index < last) {
                    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                                            [&](auto const& c) { return c.index == index; }));
                }
            }
            expect_same(kernel_candidates(*kernel, holder.tables, first, last), expected);
        }
    }
}

} // namespace
} // namespace textcrypt
