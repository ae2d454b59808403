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

namespace textcrypt::test {

// Watches the next block of exactly `size` bytes that operator new hands out;
// forgets whatever was watched before.
void watch_next_allocation(std::size_t size);

// Whether the watched block was allocated, and whether it has been released.
bool watched_allocated();
bool watched_released();

// The bytes the watched block held when operator delete received it.
const std::string& watched_contents_at_release();

// Searches every block released from now on, whatever its size, for
// `secret` (1 to 256 bytes), for secrets whose blocks cannot be told in
// advance; forgets what was found for the one searched for before.
void watch_releases_for(const std::string& secret);

// The blocks released since watch_releases_for that held its secret; it
// stops the search.
std::size_t releases_holding_secret();

} // namespace textcrypt::test

#endif
