#include <cstdlib>

#include "textcrypt.hpp"
#include "exports/scratch.h"

namespace textcrypt {

void* scratch_allocate(std::size_t size) noexcept { return std::calloc(1, size); }

void scratch_free(void* block, std::size_t written) noexcept
{
    if (block == nullptr) return;
    secure_wipe(block, written);
    std::free(block);
}

} // namespace textcrypt
