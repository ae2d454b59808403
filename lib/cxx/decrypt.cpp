#include <cstdint>
#include <stdexcept>

#include "cxx/key_material.h"
#include "encoding/base64.h"
#include "exports/scratch.h"
#include "textcrypt.hpp"

namespace textcrypt {

const std::size_t pass_phrase_key::max_form_size = textcrypt::max_form_size;

namespace {

// Refuses what crypto_to_text could never have been given.
void check_form(std::string_view form)
{
    if (form.size() > max_form_size)
        throw std::length_error("textcrypt: form longer than the exports take (about 1 GiB)");
    if (form.find('\0') != std::string_view::npos)
        throw std::invalid_argument("textcrypt: a ciphertext text form cannot hold a NUL byte");
}

} // namespace

void pass_phrase_key::decrypt(std::string_view form, std::string& bytes) const
{
    check_form(form);
    const key_material& material = this->material();

    std::size_t const bound = base64_decoded_bound(form.size());
    if (bytes.capacity() < bound + 1) secure_clear(bytes);
    std::size_t const old_size = bytes.size();
    bytes.resize(bound + 1);
    auto* const decoded = reinterpret_cast<std::uint8_t*>(bytes.data());
    auto const count = static_cast<std::size_t>(base64_decode(form.data(), form.size(), decoded));
    keystream_cursor(material).apply(decoded, count);
    bytes.resize(count);
    // What the old content held behind the new, now spare capacity (anything
    // further on was zero-filled by the resize or beyond the decoder's NUL).
    if (old_size > count) secure_wipe(bytes.data() + count, old_size - count);
}

std::string decode_form(std::string_view form)
{
    check_form(form);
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
