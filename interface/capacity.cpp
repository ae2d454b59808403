#include "interface/capacity.h"

#include <cstring>

namespace textcrypt {

void copy_under_capacity(char* buffer, const void* result, std::size_t size) noexcept
{
    // Measured at the moment of the copy. The comparison runs in size_t, so a
    // result as long as the buffer's string never wraps into "fits".
    std::size_t const room = std::strlen(buffer);
    if (size >= room) {
        report_failure(buffer);
        return;
    }
    std::memcpy(buffer, result, size);
    buffer[size] = '\0';
}

} // namespace textcrypt
