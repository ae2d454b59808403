// Kernels that run the key schedules eight keys at a time (key_schedules.h)
// and check each key's keystream against the tables themselves: the first
// two bytes come with the batch, and the few keys that fit them (most fail
// at the first or second) go on from their own permutation.
#include "search/batch_kernels.h"

#include "search/key_schedules.h"
#include "search/keystream_walk.h"

namespace textcrypt {
namespace {

constexpr std::uint64_t lanes = TEXTCRYPT_BATCH_LANES;

template <void (*schedules)(key_schedule_batch*) noexcept>
std::size_t search_batches(void* scratch, const keystream_tables& tables, std::uint64_t first,
                           std::uint64_t last, search_candidate* out) noexcept
{
    auto& batch = *static_cast<key_schedule_batch*>(scratch);
    std::size_t found = 0;
    std::uint64_t prefix = ~std::uint64_t{0}; // the first four key bytes batch.start is for
    for (std::uint64_t base = first & ~(lanes - 1); base < last; base += lanes) {
        if (base >> 8 != prefix) {
            prefix = base >> 8;
            batch.start_j = run_shared_steps(prefix, batch.shared_key, batch.start);
        }
        for (unsigned m = 0; m < lanes; ++m)
            batch.last_key_byte[m] = static_cast<std::uint8_t>(base + m);
        schedules(&batch);
        for (unsigned m = 0; m < lanes; ++m) {
            std::uint64_t groups = tables.fits[0][batch.keystream[0][m]] &
                                   tables.fits[1][batch.keystream[1][m]] & tables.groups;
            if (groups == 0) continue;
            std::uint64_t const index = base + m;
            // Only the batches at the range's ends hold keys outside it.
            if (index < first || index >= last) continue;
            groups = fits_rest(tables, batch.states[m], batch.j[m], groups);
            if (groups != 0) out[found++] = {index, groups};
        }
    }
    return found;
}

bool always_usable() noexcept { return true; }

} // namespace

// A scratch of one batch: 2,368 bytes, 64-byte aligned as the batch is.
static_assert(alignof(key_schedule_batch) <= 64);

const search_kernel portable_search_kernel{"portable", TEXTCRYPT_BATCH_LANES,
                                           sizeof(key_schedule_batch), always_usable,
                                           search_batches<textcrypt_key_schedules_portable>};

#if TEXTCRYPT_SEARCH_X86_64
// Baseline x86-64 (SSE2's 16-byte moves) is all the assembly takes.
const search_kernel x86_64_byte_search_kernel{"x86-64, byte entries", TEXTCRYPT_BATCH_LANES,
                                              sizeof(key_schedule_batch), always_usable,
                                              search_batches<textcrypt_key_schedules_x86_64>};
#endif

} // namespace textcrypt
