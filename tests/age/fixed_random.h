// The fixed random bytes of fixed_random.cpp.
#ifndef TEXTCRYPT_TESTS_AGE_FIXED_RANDOM_H
#define TEXTCRYPT_TESTS_AGE_FIXED_RANDOM_H

#include <cstddef>
#include <string>

namespace textcrypt::age {

// The bytes the next calls of random_bytes hand out, in order.
void set_random_sequence(std::string bytes);

// How many of them no call has taken yet.
std::size_t random_bytes_left();

} // namespace textcrypt::age

#endif
