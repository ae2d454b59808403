// What both exports do before and after their own work.
#ifndef TEXTCRYPT_EXPORTS_EXPORT_CALL_H
#define TEXTCRYPT_EXPORTS_EXPORT_CALL_H

#include <cstring>

#include "exports/capacity.h"
#include "exports/scratch.h"

namespace textcrypt {

// Returns null for a null `buffer`, touching nothing. Otherwise reports a
// failure for a null `pass_phrase` or `input`, or when no scratch block can be
// had for the input; else runs `work(length, scratch)` with the input's length
// and its block, and reports a failure if it returns false. The block is wiped
// and freed before `buffer` is returned.
template <class Work>
char* run_export(const char* pass_phrase, const char* input, char* buffer, Work work) noexcept
{
    if (buffer == nullptr) return nullptr;
    if (pass_phrase == nullptr || input == nullptr) {
        report_failure(buffer);
        return buffer;
    }
    std::size_t const length = std::strlen(input);
    scratch_block scratch(length);
    if (scratch.data() == nullptr || !work(length, scratch)) report_failure(buffer);
    return buffer;
}

} // namespace textcrypt

#endif
