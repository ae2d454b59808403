// search_keys on a kernel of the caller's choosing: for the tests, which run
// every kernel of search_kernels() over the same planted keys.
#ifndef TEXTCRYPT_SEARCH_SEARCH_DRIVER_H
#define TEXTCRYPT_SEARCH_SEARCH_DRIVER_H

#include "search/kernel.h"
#include "textcrypt.hpp"

namespace textcrypt {

key_search_progress search_keys_on(const search_kernel& kernel,
                                   const std::vector<std::string>& decoded_forms,
                                   std::uint64_t first, std::uint64_t last,
                                   const key_search_options& options);

} // namespace textcrypt

#endif
