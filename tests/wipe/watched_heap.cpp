#include "watched_heap.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#else
#define VALGRIND_MAKE_MEM_DEFINED(block, size) ((void)(block), (void)(size))
#endif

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
// Fixed storage, so that searching allocates nothing.
char secret[256];
std::size_t secret_size = 0; // 0: no search
std::size_t holding_secret = 0;

void* allocate(std::size_t size)
{
    void* const block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    if (watched_size != 0 && watched == nullptr && size == watched_size) watched = block;
    return block;
}

void release(void* block) noexcept
{
    if (block != nullptr && secret_size != 0) {
        // All the block's storage, beyond the size asked for too; under
        // memcheck, bytes never written are searched as they are, not
        // reported as read uninitialised.
        std::size_t const size = ::malloc_usable_size(block);
        VALGRIND_MAKE_MEM_DEFINED(block, size);
        if (::memmem(block, size, secret, secret_size) != nullptr) ++holding_secret;
    }
    if (block != nullptr && block == watched) {
        // Copying into `contents` may allocate: stop watching first.
        watched = nullptr;
        released = true;
        std::size_t const size = watched_size;
        watched_size = 0;
        contents.assign(static_cast<const char*>(block), size);
    }
    std::free(block);
}

} // namespace

void watch_next_allocation(std::size_t size)
{
    watched = nullptr;
    released = false;
    contents.clear();
    watched_size = size;
}

void watch_releases_for(const std::string& searched)
{
    if (searched.empty() || searched.size() > sizeof secret) std::abort();
    std::memcpy(secret, searched.data(), searched.size());
    secret_size = searched.size();
    holding_secret = 0;
}

std::size_t releases_holding_secret()
{
    secret_size = 0;
    return holding_secret;
}

bool watched_allocated() { return watched != nullptr || released; }
bool watched_released() { return released; }
const std::string& watched_contents_at_release() { return contents; }

} // namespace textcrypt::test

void* operator new(std::size_t size) { return textcrypt::test::allocate(size); }
void* operator new[](std::size_t size) { return textcrypt::test::allocate(size); }
void operator delete(void* block) noexcept { textcrypt::test::release(block); }
void operator delete[](void* block) noexcept { textcrypt::test::release(block); }
void operator delete(void* block, std::size_t) noexcept { textcrypt::test::release(block); }
void operator delete[](void* block, std::size_t) noexcept { textcrypt::test::release(block); }

// The nothrow forms, which the call sites of the PostgreSQL module use. The
// standard library's own call the forms above, but valgrind replaces the
// library's with its allocator, which paired its blocks with this file's
// release (a mismatched free) and kept them from the watch.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return textcrypt::test::allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    textcrypt::test::release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    textcrypt::test::release(block);
}
