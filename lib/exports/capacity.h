// The capacity convention of the exports' result buffer.
#ifndef TEXTCRYPT_EXPORTS_CAPACITY_H
#define TEXTCRYPT_EXPORTS_CAPACITY_H

#include <cstddef>

namespace textcrypt {

// The room in `buffer` is the length L of the string it holds now. True if a
// result of `size` bytes and its NUL fit: size + 1 <= L. Reads the string up
// to its NUL or its (size + 1)th character, whichever comes first.
bool fits_under_capacity(const char* buffer, std::size_t size) noexcept;

// If fits_under_capacity(buffer, size), copies the `size` bytes at `result`
// (zeros among them included) to buffer[0..size-1] and stores a NUL at
// buffer[size], leaving every later byte as it was; otherwise stores a NUL at
// buffer[0] only.
// `result` must not overlap `buffer`.
void copy_under_capacity(char* buffer, const void* result, std::size_t size) noexcept;

// Sets buffer[0] to NUL: the way every failure is reported.
inline void report_failure(char* buffer) noexcept { buffer[0] = '\0'; }

} // namespace textcrypt

#endif
