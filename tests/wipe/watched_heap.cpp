#include "watched_heap.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

// Kept in a translation unit of its own: where a block is wiped and deleted,
// the compiler knows operator delete only as the standard's deallocation
// function, which ends the block's life, and may treat stores right before it
// as dead. It cannot see that this one reads the bytes.

namespace textcrypt::test {
namespace {

std::size_t watched_size = 0; // 0: nothing armed
void* watched = nullptr;
bool released = false;
std::string contents;

std::string pattern; // looked for in every block released; empty: not looking
std::atomic<int> holding_pattern{0};
std::atomic<bool> failing{false};
std::thread::id not_failing;

// Each block has a header in front: its size, and whether it was zeroed when
// it was handed out (so that looking for the pattern reads no byte never
// written). 64 bytes keep every block 64-byte aligned, the most any
// allocation here asks for.
struct block_header {
    std::size_t size;
    bool zeroed;
};
constexpr std::size_t header_size = 64;
static_assert(sizeof(block_header) <= header_size);

void* allocate(std::size_t size, std::size_t alignment = 0)
{
    if (failing.load() && std::this_thread::get_id() != not_failing) throw std::bad_alloc();
    if (alignment > header_size) throw std::bad_alloc();
    if (size == 0) size = 1;
    auto* const raw = static_cast<char*>(std::aligned_alloc(
        header_size, (header_size + size + header_size - 1) / header_size * header_size));
    if (raw == nullptr) throw std::bad_alloc();
    auto* const header = reinterpret_cast<block_header*>(raw);
    header->size = size;
    header->zeroed = !pattern.empty();
    void* const block = raw + header_size;
    if (header->zeroed) std::memset(block, 0, size);
    if (watched_size != 0 && watched == nullptr && size == watched_size) watched = block;
    return block;
}

void release(void* block) noexcept
{
    if (block == nullptr) return;
    char* const raw = static_cast<char*>(block) - header_size;
    const auto* const header = reinterpret_cast<const block_header*>(raw);
    if (header->zeroed && !pattern.empty() &&
        memmem(block, header->size, pattern.data(), pattern.size()) != nullptr)
        ++holding_pattern;
    if (block == watched) {
        // Copying into `contents` may allocate: stop watching first.
        watched = nullptr;
        released = true;
        std::size_t const size = watched_size;
        watched_size = 0;
        contents.assign(static_cast<const char*>(block), size);
    }
    std::free(raw);
}

} // namespace

void watch_next_allocation(std::size_t size)
{
    watched = nullptr;
    released = false;
    contents.clear();
    watched_size = size;
}

void look_for_in_releases(std::string_view bytes)
{
    pattern.assign(bytes);
    holding_pattern = 0;
}

int releases_holding_pattern() { return holding_pattern.load(); }

void fail_allocations_off_this_thread(bool fail)
{
    not_failing = std::this_thread::get_id();
    failing = fail;
}

bool watched_allocated() { return watched != nullptr || released; }
bool watched_released() { return released; }
const std::string& watched_contents_at_release() { return contents; }

} // namespace textcrypt::test

// Every replaceable form, so that no block this heap's delete receives came
// from another allocator (the nothrow forms serve std::stable_sort's buffer).
namespace {

void* allocate_or_null(std::size_t size, std::size_t alignment = 0) noexcept
{
    try {
        return textcrypt::test::allocate(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

void* operator new(std::size_t size) { return textcrypt::test::allocate(size); }
void* operator new[](std::size_t size) { return textcrypt::test::allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return textcrypt::test::allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return textcrypt::test::allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate_or_null(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate_or_null(size);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate_or_null(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate_or_null(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* block) noexcept { textcrypt::test::release(block); }
void operator delete[](void* block) noexcept { textcrypt::test::release(block); }
void operator delete(void* block, std::size_t) noexcept { textcrypt::test::release(block); }
void operator delete[](void* block, std::size_t) noexcept { textcrypt::test::release(block); }
void operator delete(void* block, std::align_val_t) noexcept { textcrypt::test::release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { textcrypt::test::release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept
{
    textcrypt::test::release(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept
{
    textcrypt::test::release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    textcrypt::test::release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    textcrypt::test::release(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    textcrypt::test::release(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    textcrypt::test::release(block);
}
