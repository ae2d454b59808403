// Base64 (RFC 4648, section 4) in the ciphertext text form: the standard
// alphabet, "=" padding, CR LF after every 76th character, a NUL at the end.
#ifndef TEXTCRYPT_ENCODING_BASE64_H
#define TEXTCRYPT_ENCODING_BASE64_H

#include <cstddef>
#include <cstdint>

#include "textcrypt.hpp"

namespace textcrypt {

// The 64 symbols in order of their 6-bit values (RFC 4648, Table 1); 64
// characters and a NUL.
inline constexpr char base64_alphabet[65] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A full line of the text form: 76 characters, then CR LF; the symbols of 57
// bytes (19 groups of three bytes, four characters each).
inline constexpr std::size_t base64_line_characters = form_line_length;
inline constexpr std::size_t base64_line_bytes = base64_line_characters / 4 * 3;

// Characters written by base64_encode for `count` input bytes, line breaks
// included, NUL not included: L = 4 * ceil(count / 3) plus 2 * floor(L / 76).
// 0 for a count of zero or less. Exact for every count up to INT32_MAX.
std::size_t base64_encoded_length(std::int32_t count) noexcept;

// Writes the text form of `count` bytes at `bytes` (a count of zero or less
// gives the empty text) and a NUL to `out`, from out[0] on, and nothing behind
// the NUL: base64_encoded_length(count) + 1 bytes in all. The bytes may hold
// zeros; `count` alone bounds them. `out` must not overlap `bytes`; its room is
// not checked. Never fails.
void base64_encode(std::int32_t count, const std::uint8_t* bytes, char* out) noexcept;

// Upper bound of the bytes base64_decode writes for a text of `length`
// characters, NUL not included: floor(3 * length / 4).
constexpr std::size_t base64_decoded_bound(std::size_t length) noexcept
{
    return length / 4 * 3 + length % 4 * 3 / 4;
}

// Decodes the `length` characters at `text` leniently, up to the first NUL
// among them if there is one (no NUL is needed behind them), and writes the
// bytes to `out` followed by one NUL; returns their count (the NUL not
// counted). Every byte that is not one of the 64 symbols or "=" is skipped
// wherever it stands, so line breaks and blanks are ignored. A last group of
// two or three symbols is completed as if padded; a lone last symbol is
// dropped. In a complete group, each "=" counts as the value 0 and cuts one
// byte from the group's end (three or four cut all three). Never fails. `out`
// needs room for base64_decoded_bound(length) + 1 bytes, which is not
// checked, and must not overlap `text`.
std::int32_t base64_decode(const char* text, std::size_t length, std::uint8_t* out) noexcept;

// base64_decode for a ciphertext text form, which holds no NUL: -1 when one of
// the `length` characters is a NUL (out[] then holds the bytes of the
// characters before it, or some of them), else what base64_decode returns.
// Found while decoding, so a form is read once.
std::int32_t base64_decode_form(const char* text, std::size_t length, std::uint8_t* out) noexcept;

} // namespace textcrypt

#endif
