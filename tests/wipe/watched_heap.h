// A window on the release of heap blocks. The test executables that link
// watched_heap.cpp replace the global operator new and delete (replaceable by
// any program) with forwarders to malloc and free that, for one watched block,
// copy its bytes at the moment it is released: what the memory still holds
// when it goes back to the heap, where a later allocation or a memory dump of
// the process could find it.
#ifndef TEXTCRYPT_TESTS_WIPE_WATCHED_HEAP_H
#define TEXTCRYPT_TESTS_WIPE_WATCHED_HEAP_H

#include <cstddef>
#include <string>
#include <string_view>

namespace textcrypt::test {

// Watches the next block of exactly `size` bytes that operator new hands out;
// forgets whatever was watched before.
void watch_next_allocation(std::size_t size);

// Whether the watched block was allocated, and whether it has been released.
bool watched_allocated();
bool watched_released();

// The bytes the watched block held when operator delete received it.
const std::string& watched_contents_at_release();

// Looks for `pattern` in every block allocated from now on (zeroed as it is
// handed out) when it is released, on any thread, aligned allocations
// included, until the next call; an empty pattern stops looking. Set it while
// no other thread allocates.
void look_for_in_releases(std::string_view pattern);

// How many blocks released since look_for_in_releases held its pattern.
int releases_holding_pattern();

// While set, every allocation on a thread other than the one that set it
// throws std::bad_alloc: memory running out on a library's worker thread.
void fail_allocations_off_this_thread(bool fail);

} // namespace textcrypt::test

#endif
