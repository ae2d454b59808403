// The default number of jobs follows the processors the process may run on.
#include <sched.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "textcrypt.hpp"

namespace textcrypt {
namespace {

// Pinned to one processor (as taskset -c 0 pins it), the calling thread, and
// so the count sched_getaffinity gives, sees one.
TEST(Jobs, DefaultJobsCountsTheProcessorsTheProcessMayRunOn)
{
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    unsigned const pinned = default_jobs();
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(pinned, 1u);
    EXPECT_EQ(default_jobs(), std::min<unsigned>(CPU_COUNT(&before), max_jobs));
}

} // namespace
} // namespace textcrypt
