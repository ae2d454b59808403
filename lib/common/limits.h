// The longest input either export takes, in bytes, NUL not counted: one bound
// for a text (text_to_crypto) and a form (crypto_to_text) alike. Every count
// handed on from an export's scratch block is a signed 32-bit value, so the
// block's size, 2 * length + 1024, must fit in one: 2^30 - 513 bytes, about
// 1 GiB. The number itself is public (textcrypt.hpp: max_text_size,
// max_form_size), so that the C++ interface, the tool and the surfaces refuse
// what the exports refuse.
#ifndef TEXTCRYPT_COMMON_LIMITS_H
#define TEXTCRYPT_COMMON_LIMITS_H

#include <cstddef>
#include <cstdint>

#include "textcrypt.hpp"

namespace textcrypt {

inline constexpr std::size_t max_input_size = pass_phrase_key::max_text_size;
static_assert(pass_phrase_key::max_form_size == max_input_size);
static_assert(2 * max_input_size + 1024 <= std::size_t{INT32_MAX});

} // namespace textcrypt

#endif
