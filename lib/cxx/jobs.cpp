#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#include "textcrypt.hpp"

namespace textcrypt {
namespace {

// The processors this process may run on, as nproc counts them: a process
// pinned to 2 of 16 (taskset, cgroups' cpusets, a batch system's allocation)
// gains nothing from 16 threads. 0 where that is unknown.
unsigned processors_allowed() noexcept
{
#if defined(__linux__)
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
    return 0;
}

} // namespace

unsigned default_jobs() noexcept
{
    unsigned processors = processors_allowed();
    if (processors == 0) processors = std::thread::hardware_concurrency();
    if (processors == 0) return 1;
    return processors < max_jobs ? processors : max_jobs;
}

} // namespace textcrypt
