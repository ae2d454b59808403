// The decoder over a NUL-terminated text, as the tests, fuzzers and
// benchmarks call it: the library itself decodes counted texts only.
#ifndef TEXTCRYPT_TESTS_SUPPORT_BASE64_TEXT_H
#define TEXTCRYPT_TESTS_SUPPORT_BASE64_TEXT_H

#include <cstdint>
#include <cstring>

#include "encoding/base64.h"

namespace textcrypt::test {

// base64_decode of the characters of `text` up to its NUL; `out` needs room
// for base64_decoded_bound(strlen(text)) + 1 bytes.
inline std::int32_t base64_decode_text(const char* text, std::uint8_t* out) noexcept
{
    return base64_decode(text, std::strlen(text), out);
}

} // namespace textcrypt::test

#endif
