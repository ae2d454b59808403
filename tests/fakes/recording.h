// The recording fakes: a cryptography service and a scratch heap that log
// every call and can be told to fail at any step. Linked in place of the
// builtin service and the C heap.
#ifndef TEXTCRYPT_TESTS_FAKES_RECORDING_H
#define TEXTCRYPT_TESTS_FAKES_RECORDING_H

#include <cstddef>
#include <string>
#include <vector>

namespace textcrypt::fake {

// The steps of a cipher run that can be made to fail.
enum class step { first_acquire, second_acquire, create_hash, hash_data, derive_key, cipher };

struct service_log {
    // One line a call, arguments as passed, e.g. "create_hash(ctx#1, 0x8003, 0, 0)".
    std::vector<std::string> calls;
    int live_handles = 0; // obtained and not yet released
    std::vector<std::string> errors; // releases of handles never obtained, double releases
};

// The fake's cipher XORs every byte with this mask, both ways: the data it is
// given changes in every byte, its NUL included, and decryption restores it.
inline constexpr unsigned char cipher_mask = 0xA5;

// Forgets everything and makes the listed steps fail from now on.
void reset_service(std::vector<step> failing = {});
const service_log& service();

struct heap_log {
    std::vector<std::size_t> allocated; // sizes, in order of the calls, failed ones included
    std::vector<std::size_t> freed;     // sizes of the blocks freed, in order
    int live_blocks = 0;
    // Blocks that still held a non-zero byte once the bytes their release said
    // were written had been wiped, as the real heap wipes them.
    int unwiped_blocks = 0;
};

// Forgets everything; the allocation with the given 0-based index returns
// null (-1: none does).
void reset_heap(int failing_allocation = -1);
const heap_log& heap();

} // namespace textcrypt::fake

#endif
