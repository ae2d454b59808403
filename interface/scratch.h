// The exports' scratch blocks: zero-filled heap blocks of twice their input's
// length plus 1024 bytes, owned by one call and freed before it returns.
// Allocation and release are linked in per platform (the C heap, or the
// Windows process heap).
#ifndef TEXTCRYPT_INTERFACE_SCRATCH_H
#define TEXTCRYPT_INTERFACE_SCRATCH_H

#include <cstddef>
#include <cstdint>

namespace textcrypt {

// Bytes of the scratch block for an input of `length` bytes: 2 * length + 1024.
// Every count handed on from a block is a signed 32-bit value, so the size
// must fit in one; returns false (and leaves *size alone) when it does not.
constexpr bool scratch_size(std::size_t length, std::size_t* size) noexcept
{
    constexpr std::size_t limit = INT32_MAX;
    if (length > (limit - 1024) / 2) return false;
    *size = 2 * length + 1024;
    return true;
}

// A zero-filled block of `size` bytes, or null when the heap has none.
void* scratch_allocate(std::size_t size) noexcept;

// Wipes the first `written` bytes of `block` (the rest was never written and
// is still zero) and frees it. `block` may be null.
void scratch_free(void* block, std::size_t written) noexcept;

} // namespace textcrypt

#endif
