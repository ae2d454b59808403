// search_keys on a kernel of the caller's choosing, and the number of its
// workers: for the tests, which run every kernel of search_kernels() over the
// same planted keys.
#ifndef TEXTCRYPT_SEARCH_SEARCH_DRIVER_H
#define TEXTCRYPT_SEARCH_SEARCH_DRIVER_H

#include "search/kernel.h"
#include "textcrypt.hpp"

namespace textcrypt {

// The worker threads a search of [first, last) asked for `jobs` runs on, by
// the policy every surface shares: 0 is default_jobs(), more than max_jobs is
// max_jobs, and never more than the chunks of 65,536 keys the range touches.
unsigned search_workers(unsigned jobs, std::uint64_t first, std::uint64_t last) noexcept;

key_search_progress search_keys_on(const search_kernel& kernel,
                                   const std::vector<std::string>& decoded_forms,
                                   std::uint64_t first, std::uint64_t last,
                                   const key_search_options& options);

} // namespace textcrypt

#endif
