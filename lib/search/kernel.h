// The interface between the key search's driver and its kernels: the tables a
// kernel checks keystreams against, the candidates it hands back, and the
// descriptor of each kernel (kernels.h lists them and chooses one at run
// time). A kernel runs RC4's key schedule and the keystream checks alone; the
// driver never reads its state, and checks each candidate in full with the
// library's own cipher.
#ifndef TEXTCRYPT_SEARCH_KERNEL_H
#define TEXTCRYPT_SEARCH_KERNEL_H

#include <cstddef>
#include <cstdint>

namespace textcrypt {

// Which groups of forms each keystream byte fits, position by position. Bit g
// of fits[p][k] is set when keystream byte k at position p gives every form of
// group g an allowed byte there (the text rule's byte before a form's last
// position, zero at it, anything at or past its end). A key whose keystream
// leaves a group bit set through all positions is a candidate for that group.
struct keystream_tables {
    std::size_t positions;            // 2 to 256
    const std::uint64_t (*fits)[256]; // fits[p][k] for p < positions
    std::uint64_t groups;             // bit g for each group there is (1 to 64 groups)
};

// A key whose keystream fits `groups` (a nonzero subset of the tables' groups).
struct search_candidate {
    std::uint64_t index; // the raw key's index (big-endian value of its 5 bytes)
    std::uint64_t groups;
};

// A key search kernel: RC4's key schedule for consecutive raw keys (5 key bytes,
// 11 zero bytes) and the keystream checks against the tables, all inside it.
struct search_kernel {
    const char* name;          // e.g. "x86-64, 32-bit entries", "portable"
    unsigned lanes;            // keys it runs together (informative)
    std::size_t scratch_size;  // bytes of scratch it needs, given 64-byte aligned;
                               // key material: the caller wipes all of it after use
    bool (*usable)() noexcept; // whether this CPU can run it (cpuid etc.)
    // Tries the keys [first, last) (first < last <= 2^40, any values) and writes
    // every candidate among them to `out`, in increasing order of index; `out`
    // has room for last - first entries. Returns how many it wrote. Touches no
    // memory but `scratch`, `out`, the tables and its own stack.
    std::size_t (*search)(void* scratch, const keystream_tables& tables, std::uint64_t first,
                          std::uint64_t last, search_candidate* out) noexcept;
};

} // namespace textcrypt

#endif
