// The kernels over eight-key batches (key_schedules.h): the portable one, and
// on x86-64 the one over the byte-entry assembly.
#ifndef TEXTCRYPT_SEARCH_BATCH_KERNELS_H
#define TEXTCRYPT_SEARCH_BATCH_KERNELS_H

#include "search/kernel.h"

namespace textcrypt {

extern const search_kernel portable_search_kernel;
#if TEXTCRYPT_SEARCH_X86_64
extern const search_kernel x86_64_byte_search_kernel;
#endif

} // namespace textcrypt

#endif
