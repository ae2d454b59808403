// The random bytes of a seal, from a sequence the test sets: linked in place
// of lib/age/random_sodium.cpp, so that sealed files can be checked byte for
// byte.
#include "fixed_random.h"
#include "age/random.h"

#include <cstdlib>
#include <cstring>

namespace textcrypt::age {
namespace {
std::string sequence;
std::size_t taken = 0;
} // namespace

void set_random_sequence(std::string bytes)
{
    sequence = std::move(bytes);
    taken = 0;
}

std::size_t random_bytes_left() { return sequence.size() - taken; }

void random_bytes(std::uint8_t* out, std::size_t size) noexcept
{
    if (size > sequence.size() - taken) std::abort(); // the test gave too few
    std::memcpy(out, sequence.data() + taken, size);
    taken += size;
}

} // namespace textcrypt::age
