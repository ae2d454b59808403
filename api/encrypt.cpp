#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "api/key_material.h"
#include "encoding/base64.h"
#include "support/secure_wipe.h"
#include "textcrypt.hpp"

namespace textcrypt {
namespace {

// 57 bytes are 76 Base64 characters, one full line of the text form, so the
// form of a text can be written line by line: each piece ends right where
// base64_encode would have broken the line anyway, and the result equals the
// encoding of the whole in one call.
constexpr std::size_t line_bytes = 57;

} // namespace

std::size_t pass_phrase_key::form_length(std::size_t text_size)
{
    if (text_size >= INT32_MAX) throw std::length_error("textcrypt: text of 2 GiB or more");
    return base64_encoded_length(static_cast<std::int32_t>(text_size + 1));
}

std::size_t pass_phrase_key::encrypt(std::string_view text, char* form) const
{
    if (text.find('\0') != std::string_view::npos)
        throw std::invalid_argument("textcrypt: a text cannot hold a NUL byte");
    std::size_t const length = form_length(text.size());

    keystream_cursor stream(material());
    std::uint8_t line[line_bytes];
    std::size_t const plain_size = text.size() + 1; // the text's NUL is encrypted with it
    char* out = form;
    for (std::size_t at = 0; at < plain_size; at += line_bytes) {
        std::size_t const take = plain_size - at < line_bytes ? plain_size - at : line_bytes;
        std::size_t const from_text = text.size() - at < take ? text.size() - at : take;
        if (from_text != 0) std::memcpy(line, text.data() + at, from_text);
        if (from_text < take) line[from_text] = 0;
        stream.apply(line, take);
        auto const count = static_cast<std::int32_t>(take);
        base64_encode(count, line, out);
        out += base64_encoded_length(count);
    }
    secure_wipe(line, sizeof line);
    return length;
}

void pass_phrase_key::encrypt(std::string_view text, std::string& form) const
{
    form.resize(form_length(text.size()));
    // Writes the NUL to form[size()], which the string keeps as its terminator.
    encrypt(text, form.data());
}

std::string pass_phrase_key::encrypt(std::string_view text) const
{
    std::string form;
    encrypt(text, form);
    return form;
}

} // namespace textcrypt
