/*
 * Backs the scratch functions with calloc and free while keeping each block's size in a map. That
 * size lets a release examine the whole block, not just the part its caller reports as written. A
 * pointer missing from the map aborts the run.
 */
#include <algorithm>
#include <cstdlib>
#include <map>

#include "textcrypt.hpp"
#include "exports/scratch.h"
#include "recording.h"

namespace textcrypt {
namespace fake {
namespace {

heap_log log_;
int failing_ = -1;
std::map<void*, std::size_t> blocks_;

} // namespace

void reset_heap(int failing_allocation)
{
    log_ = {};
    failing_ = failing_allocation;
}

const heap_log& heap() { return log_; }

} // namespace fake

void* scratch_allocate(std::size_t size) noexcept
{
    // Taken before the push, so the first call has index 0.
    int const index = static_cast<int>(fake::log_.allocated.size());
    fake::log_.allocated.push_back(size);
    if (index == fake::failing_) return nullptr;
    void* const block = std::calloc(1, size);
    if (block == nullptr) return nullptr;
    fake::blocks_[block] = size;
    ++fake::log_.live_blocks;
    return block;
}

void scratch_free(void* block, std::size_t written) noexcept
{
    if (block == nullptr) return;
    auto const it = fake::blocks_.find(block);
    if (it == fake::blocks_.end()) std::abort(); // never allocated here
    fake::log_.freed.push_back(it->second);
    secure_wipe(block, written);
    auto const* const bytes = static_cast<const unsigned char*>(block);
    // Scanned after the wipe: calloc zeroed the block, so a non-zero byte here was written beyond
    // the reported count.
    if (std::any_of(bytes, bytes + it->second, [](unsigned char b) { return b != 0; }))
        ++fake::log_.unwiped_blocks;
    fake::blocks_.erase(it);
    --fake::log_.live_blocks;
    std::free(block);
}

} // namespace textcrypt
