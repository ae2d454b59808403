// The search kernels' self-test: every kernel compiled in and usable here
// passes it, and kernels with a planted fault are refused (choose_search_kernel
// then takes the next, or none).
#include <stdexcept>

#include <gtest/gtest.h>

#include "search/batch_kernels.h"
#include "search/kernels.h"
#include "search/search_driver.h"

namespace textcrypt {
namespace {

std::size_t portable(void* scratch, const keystream_tables& tables, std::uint64_t first,
                     std::uint64_t last, search_candidate* out) noexcept
{
    return portable_search_kernel.search(scratch, tables, first, last, out);
}

// The faults a kernel could have: each wraps the portable kernel.
std::size_t drops_the_last(void* scratch, const keystream_tables& tables, std::uint64_t first,
                           std::uint64_t last, search_candidate* out) noexcept
{
    std::size_t const count = portable(scratch, tables, first, last, out);
    return count == 0 ? 0 : count - 1;
}

std::size_t flips_a_group(void* scratch, const keystream_tables& tables, std::uint64_t first,
                          std::uint64_t last, search_candidate* out) noexcept
{
    std::size_t const count = portable(scratch, tables, first, last, out);
    if (count != 0) out[count / 2].groups ^= std::uint64_t{1} << 63;
    return count;
}

std::size_t misses_the_first_key(void* scratch, const keystream_tables& tables, std::uint64_t first,
                                 std::uint64_t last, search_candidate* out) noexcept
{
    return portable(scratch, tables, first + 1, last, out);
}

template <std::size_t positions>
std::size_t checks_only(void* scratch, const keystream_tables& tables, std::uint64_t first,
                        std::uint64_t last, search_candidate* out) noexcept
{
    keystream_tables shallow = tables;
    shallow.positions = positions;
    return portable(scratch, shallow, first, last, out);
}

bool usable() noexcept { return true; }
bool not_usable() noexcept { return false; }

search_kernel faulty(const char* name,
                     std::size_t (*search)(void*, const keystream_tables&, std::uint64_t,
                                           std::uint64_t, search_candidate*) noexcept)
{
    return {name, 8, portable_search_kernel.scratch_size, usable, search};
}

TEST(SearchKernels, EveryUsableKernelPassesTheSelfTest)
{
    ASSERT_FALSE(search_kernels().empty());
    EXPECT_EQ(search_kernels().back(), &portable_search_kernel);
    for (const search_kernel* kernel : search_kernels()) {
        SCOPED_TRACE(kernel->name);
        if (kernel->usable()) {
            EXPECT_TRUE(passes_self_test(*kernel));
        }
    }
    EXPECT_TRUE(chosen_search_kernel().usable());
}

TEST(SearchKernels, AKernelWithAFaultIsRefused)
{
    search_kernel const kernels[] = {
        faulty("drops the last candidate", drops_the_last),
        faulty("flips group 63 of a candidate", flips_a_group),
        faulty("misses the first key", misses_the_first_key),
        faulty("checks the first two positions alone", checks_only<2>),
        faulty("checks all positions but the last", checks_only<255>),
    };
    for (const search_kernel& kernel : kernels) {
        SCOPED_TRACE(kernel.name);
        EXPECT_FALSE(passes_self_test(kernel));
        const search_kernel* const alone[] = {&kernel};
        EXPECT_THROW(choose_search_kernel(alone), std::runtime_error);
        const search_kernel* const with_portable[] = {&kernel, &portable_search_kernel};
        EXPECT_EQ(&choose_search_kernel(with_portable), &portable_search_kernel);
    }
}

TEST(SearchKernels, AKernelThisCpuCannotRunIsPassedOver)
{
    search_kernel const unusable{"unusable", 8, portable_search_kernel.scratch_size, not_usable,
                                 portable};
    const search_kernel* const kernels[] = {&unusable, &portable_search_kernel};
    EXPECT_EQ(&choose_search_kernel(kernels), &portable_search_kernel);
}

// One policy for every surface, inside the search: a mistyped jobs count
// starts max_jobs threads at most, never a million.
TEST(SearchWorkers, JobsFollowTheLibrarysPolicy)
{
    struct {
        unsigned jobs;
        std::uint64_t first, last;
        unsigned workers;
    } const cases[] = {
        {1'000'000, 0, key_space_size, max_jobs},
        {max_jobs + 1, 0, key_space_size, max_jobs},
        {7, 0, key_space_size, 7},
        {0, 0, key_space_size, default_jobs()},
        {64, 0, 65536, 2}, // one chunk, and one more where a range is not aligned
        {64, 100, 200000, 5},
        {1, 5, 5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jobs);
        EXPECT_EQ(search_workers(c.jobs, c.first, c.last), c.workers);
    }
}

} // namespace
} // namespace textcrypt
