// The lenient Base64 decoder against the plainly written one of the tests, on
// any text: the same bytes, a NUL behind them, and nothing written beyond
// floor(3L/4) + 1 bytes (the output area is allocated at exactly that size, so
// AddressSanitizer reports any write past it). The bytes decoded are then
// encoded and decoded again: the encoder writes exactly its announced length
// and the decoder gives the bytes back. The form's decoder, on the whole
// input, reports a NUL in it or gives the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "encoding/base64.h"
#include "reference/base64_reference.h"
#include "support/base64_text.h"

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

// Decodes `text` (NUL-terminated) into an area of exactly the documented room.
std::string decode(const char* text)
{
    std::size_t const bound = textcrypt::base64_decoded_bound(std::strlen(text));
    auto const out = std::make_unique<std::uint8_t[]>(bound + 1);
    std::memset(out.get(), 0xA5, bound + 1);
    std::int32_t const count = textcrypt::test::base64_decode_text(text, out.get());
    check(count >= 0 && static_cast<std::size_t>(count) <= bound);
    check(out[count] == 0);
    return std::string(reinterpret_cast<const char*>(out.get()), static_cast<std::size_t>(count));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The text is what a caller's string holds: the input up to its first NUL.
    std::string const text(reinterpret_cast<const char*>(data),
                           strnlen(reinterpret_cast<const char*>(data), size));
    std::string const bytes = decode(text.c_str());
    check(bytes == textcrypt::reference::base64_decode(text));

    auto const count = static_cast<std::int32_t>(bytes.size());
    std::size_t const length = textcrypt::base64_encoded_length(count);
    auto const form = std::make_unique<char[]>(length + 1);
    textcrypt::base64_encode(count, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             form.get());
    check(std::strlen(form.get()) == length);
    check(decode(form.get()) == bytes);

    // The form's decoder over the whole input, NULs and all (libFuzzer's block
    // is exactly its size): -1 when it holds a NUL, else the same bytes.
    std::size_t const room = textcrypt::base64_decoded_bound(size) + 1;
    auto const out = std::make_unique<std::uint8_t[]>(room);
    std::memset(out.get(), 0xA5, room);
    std::int32_t const form_count =
        textcrypt::base64_decode_form(reinterpret_cast<const char*>(data), size, out.get());
    if (text.size() != size) {
        check(form_count == -1);
    } else {
        check(form_count == count &&
              std::memcmp(out.get(), bytes.data(), static_cast<std::size_t>(count)) == 0);
    }
    return 0;
}
