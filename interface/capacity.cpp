#include "interface/capacity.h"

#include <cstring>

namespace textcrypt {

void copy_under_capacity(char* buffer, const void* result, std::size_t size) noexcept
{
    // Measured at the moment of the copy. Only whether the string is longer
    // than `size` matters, so it is read up to its NUL or its (size + 1)th
    // character, whichever comes first: a long caller's string costs nothing
    // more to measure, and the count never wraps.
    if (std::memchr(buffer, '\0', size + 1) != nullptr) {
        report_failure(buffer);
        return;
    }
    std::memcpy(buffer, result, size);
    buffer[size] = '\0';
}

} // namespace textcrypt
