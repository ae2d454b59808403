#include <cstdint>
#include <stdexcept>

#include "cxx/key_material.h"
#include "encoding/base64.h"
#include "textcrypt.hpp"

namespace textcrypt {

namespace {

bool too_long(std::string_view form) noexcept { return form.size() > pass_phrase_key::max_form_size; }

// The room the interface announces is the decoder's bound and its NUL.
static_assert([] {
    for (std::size_t n = 0; n < 64; ++n)
        if (pass_phrase_key::decrypted_room(n) != base64_decoded_bound(n) + 1) return false;
    return true;
}());

bool holds_nul(std::string_view form) noexcept { return form.find('\0') != std::string_view::npos; }

// Refuses what crypto_to_text could never have been given.
void refuse_form(std::string_view form)
{
    if (too_long(form))
        throw std::length_error("textcrypt: form longer than the exports take (about 1 GiB)");
    if (holds_nul(form))
        throw zero_byte_error("textcrypt: a ciphertext text form cannot hold a NUL byte");
}

// Decodes and decrypts `form` into `bytes`, in one pass over the form that
// also looks for a NUL: false, with `bytes` wiped and emptied, where it finds
// one. Its length must be checked first.
bool decrypted_form(const key_material& material, std::string_view form, std::string& bytes)
{
    std::size_t const bound = base64_decoded_bound(form.size());
    if (bytes.capacity() < bound + 1) secure_clear(bytes);
    std::size_t const old_size = bytes.size();
    bytes.resize(bound + 1);
    auto* const decoded = reinterpret_cast<std::uint8_t*>(bytes.data());
    std::int32_t const decoded_count = base64_decode_form(form.data(), form.size(), decoded);
    if (decoded_count < 0) {
        secure_clear(bytes);
        return false;
    }
    auto const count = static_cast<std::size_t>(decoded_count);
    keystream_cursor(material).apply(decoded, count);
    bytes.resize(count);
    // What the old content held behind the new, now spare capacity (anything
    // further on was zero-filled by the resize or beyond the decoder's NUL).
    if (old_size > count) secure_wipe(bytes.data() + count, old_size - count);
    return true;
}

// The rule that makes a text of decrypted bytes: its length, at bytes[0].
text_or_failure<std::size_t> text_length(std::string_view bytes, bool lenient) noexcept
{
    if (is_terminated_text(bytes)) return bytes.size() - 1;
    if (lenient) return leading_text(bytes).size();
    return failure::does_not_decrypt;
}

} // namespace

void pass_phrase_key::decrypt(std::string_view form, std::string& bytes) const
{
    refuse_form(form);
    decrypted_form(material(), form, bytes); // true: the form holds no NUL
}

text_or_failure<std::string_view>
pass_phrase_key::decrypt_text(std::string_view form, std::string& bytes, bool lenient) const
{
    if (too_long(form)) return failure::too_long;
    if (!decrypted_form(material(), form, bytes)) return failure::holds_zero_byte;
    auto const length = text_length(bytes, lenient);
    if (!length) return length.kind();
    return std::string_view(bytes).substr(0, *length);
}

text_or_failure<std::size_t> pass_phrase_key::decrypt_text(std::string_view form, char* out,
                                                           bool lenient) const
{
    if (too_long(form)) return failure::too_long;
    auto* const bytes = reinterpret_cast<std::uint8_t*>(out);
    std::int32_t const count = base64_decode_form(form.data(), form.size(), bytes);
    if (count < 0) return failure::holds_zero_byte;
    keystream_cursor(material()).apply(bytes, static_cast<std::size_t>(count));
    return text_length(std::string_view(out, static_cast<std::size_t>(count)), lenient);
}

std::string decode_form(std::string_view form)
{
    refuse_form(form);
    std::string bytes(base64_decoded_bound(form.size()) + 1, '\0');
    bytes.resize(static_cast<std::size_t>(
        base64_decode(form.data(), form.size(), reinterpret_cast<std::uint8_t*>(bytes.data()))));
    return bytes;
}

std::string pass_phrase_key::decrypt(std::string_view form) const
{
    std::string bytes;
    decrypt(form, bytes);
    return bytes;
}

} // namespace textcrypt
