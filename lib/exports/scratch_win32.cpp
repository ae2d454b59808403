#include <windows.h>

#include "textcrypt.hpp"
#include "exports/scratch.h"

// Scratch blocks come from the process heap, which serves every thread of the
// process at once.
namespace textcrypt {

void* scratch_allocate(std::size_t size) noexcept
{
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
}

void scratch_free(void* block, std::size_t written) noexcept
{
    if (block == nullptr) return;
    secure_wipe(block, written);
    HeapFree(GetProcessHeap(), 0, block);
}

} // namespace textcrypt
