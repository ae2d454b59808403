#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "cxx/key_material.h"
#include "encoding/base64.h"
#include "textcrypt.hpp"

namespace textcrypt {
namespace {

// Whether `text` lies within the characters of `s` (or is empty at its end).
bool views(std::string_view text, const std::string& s) noexcept
{
    std::less_equal<const char*> const before;
    return before(s.data(), text.data()) && before(text.data() + text.size(), s.data() + s.size());
}

void refuse_nul(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos)
        throw zero_byte_error("textcrypt: a text cannot hold a NUL byte");
}

// Writes the form of `text` and a NUL to `form`, which must not overlap it.
void write_form(const key_material& material, std::string_view text, char* form) noexcept
{
    keystream_cursor stream(material);
    // The form is written a whole number of lines at a time: each piece ends
    // right where base64_encode would have broken the line anyway, so the
    // result equals the encoding of the whole in one call.
    std::uint8_t line[base64_line_bytes];
    std::size_t const plain_size = text.size() + 1; // the text's NUL is encrypted with it
    char* out = form;
    for (std::size_t at = 0; at < plain_size; at += sizeof line) {
        std::size_t const take = plain_size - at < sizeof line ? plain_size - at : sizeof line;
        std::size_t const from_text = text.size() - at < take ? text.size() - at : take;
        if (from_text != 0) std::memcpy(line, text.data() + at, from_text);
        if (from_text < take) line[from_text] = 0;
        stream.apply(line, take);
        auto const count = static_cast<std::int32_t>(take);
        base64_encode(count, line, out);
        out += base64_encoded_length(count);
    }
    secure_wipe(line, sizeof line);
}

} // namespace

std::size_t pass_phrase_key::form_length(std::size_t text_size)
{
    if (text_size > max_text_size)
        throw std::length_error("textcrypt: text longer than the exports take (about 1 GiB)");
    return base64_encoded_length(static_cast<std::int32_t>(text_size + 1));
}

std::size_t pass_phrase_key::encrypt(std::string_view text, char* form) const
{
    std::size_t const length = form_length(text.size());
    refuse_nul(text);
    write_form(material(), text, form);
    return length;
}

void pass_phrase_key::encrypt(std::string_view text, std::string& form) const
{
    std::size_t const length = form_length(text.size());
    refuse_nul(text);
    const key_material& material = this->material();
    if (!views(text, form)) {
        form.resize(length);
        // Writes the NUL to form[size()], which the string keeps as its terminator.
        write_form(material, text, form.data());
        return;
    }

    // The form, written from the start, would overtake the text it reads. The
    // text goes behind the form's place and its NUL first, where the form
    // never reaches, in storage that holds both.
    std::size_t const offset = static_cast<std::size_t>(text.data() - form.data());
    std::size_t const text_at = length + 1;
    std::size_t const needed = text_at + text.size();
    std::size_t const held = form.size() > needed ? form.size() : needed;
    reserve_wiped(form, held);
    form.resize(held);
    std::memmove(form.data() + text_at, form.data() + offset, text.size());
    write_form(material, std::string_view(form.data() + text_at, text.size()), form.data());
    secure_wipe(form.data() + text_at, held - text_at);
    form.resize(length);
}

std::string pass_phrase_key::encrypt(std::string_view text) const
{
    std::string form;
    encrypt(text, form);
    return form;
}

} // namespace textcrypt
