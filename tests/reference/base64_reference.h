// A second Base64 decoder, written plainly from the decoder's rules for
// comparison with the library's fast one (the decode fuzz target): one
// character at a time, no table, no fast path.
#ifndef TEXTCRYPT_TESTS_REFERENCE_BASE64_REFERENCE_H
#define TEXTCRYPT_TESTS_REFERENCE_BASE64_REFERENCE_H

#include <string>
#include <string_view>

namespace textcrypt::reference {

// The bytes that the lenient decoding of `text` gives. `text` is read up to
// its end or its first NUL, whichever comes first.
std::string base64_decode(std::string_view text);

} // namespace textcrypt::reference

#endif
