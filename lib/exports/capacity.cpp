#include "exports/capacity.h"

#include <cstring>

namespace textcrypt {

bool fits_under_capacity(const char* buffer, std::size_t size) noexcept
{
    // Only whether the string is longer than `size` matters, so a long
    // caller's string costs nothing more to measure, and the count never wraps.
    return std::memchr(buffer, '\0', size + 1) == nullptr;
}

void copy_under_capacity(char* buffer, const void* result, std::size_t size) noexcept
{
    if (!fits_under_capacity(buffer, size)) {
        report_failure(buffer);
        return;
    }
    std::memcpy(buffer, result, size);
    buffer[size] = '\0';
}

} // namespace textcrypt
