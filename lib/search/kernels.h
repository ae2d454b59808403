// The key search's kernels compiled in for this architecture, and the one a
// search runs on: chosen at run time from the CPU, after a self-test against
// the library's own RC4.
#ifndef TEXTCRYPT_SEARCH_KERNELS_H
#define TEXTCRYPT_SEARCH_KERNELS_H

#include <span>

#include "search/kernel.h"

namespace textcrypt {

// Every kernel compiled in, best first. The portable one is always among them.
std::span<const search_kernel* const> search_kernels() noexcept;

// Whether `kernel` hands back exactly the candidates the library's own RC4
// gives over the self-test's batch: keys from a fixed base, tables that let a
// known few of them through at every one of 256 positions (deep ones
// included), in groups up to the 64th. Throws std::bad_alloc.
bool passes_self_test(const search_kernel& kernel);

// The first of `kernels` that is usable on this CPU and passes the self-test.
// Throws std::runtime_error when none does: a search on a kernel that misses
// keys would run for hours and find nothing.
const search_kernel& choose_search_kernel(std::span<const search_kernel* const> kernels);

// choose_search_kernel(search_kernels()), worked out once per process (the
// self-test runs before the first search). Throws as it does, each time.
const search_kernel& chosen_search_kernel();

} // namespace textcrypt

#endif
