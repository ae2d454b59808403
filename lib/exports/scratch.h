// The exports' scratch blocks: zero-filled heap blocks of twice their input's
// length plus 1024 bytes, owned by one call and freed before it returns.
// Allocation and release are linked in per platform (the C heap, or the
// Windows process heap).
#ifndef TEXTCRYPT_EXPORTS_SCRATCH_H
#define TEXTCRYPT_EXPORTS_SCRATCH_H

#include <cstddef>
#include <cstdint>

#include "common/limits.h"

namespace textcrypt {

// Bytes of the scratch block for an input of `length` bytes: 2 * length + 1024.
// Returns false (and leaves *size alone) when length > max_input_size.
constexpr bool scratch_size(std::size_t length, std::size_t* size) noexcept
{
    if (length > max_input_size) return false;
    *size = 2 * length + 1024;
    return true;
}

// A zero-filled block of `size` bytes, or null when the heap has none.
void* scratch_allocate(std::size_t size) noexcept;

// Wipes the first `written` bytes of `block` (the rest was never written and
// is still zero) and frees it. `block` may be null.
void scratch_free(void* block, std::size_t written) noexcept;

// The scratch block of one call for an input of `length` bytes. It counts the
// bytes written to it, from its start, as the largest end its user reports,
// and wipes exactly those when it goes, before it frees the block.
class scratch_block {
  public:
    explicit scratch_block(std::size_t length) noexcept
    {
        if (scratch_size(length, &size_))
            data_ = static_cast<std::uint8_t*>(scratch_allocate(size_));
    }
    ~scratch_block() { scratch_free(data_, written_); }
    scratch_block(const scratch_block&) = delete;
    scratch_block& operator=(const scratch_block&) = delete;

    // Null when the size cannot be represented or the heap has no block.
    std::uint8_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }

    // Bytes data[0 .. end) may hold something now (end <= size()).
    void written_up_to(std::size_t end) noexcept
    {
        if (end > written_) written_ = end;
    }

  private:
    std::size_t size_ = 0;
    std::uint8_t* data_ = nullptr;
    std::size_t written_ = 0;
};

} // namespace textcrypt

#endif
