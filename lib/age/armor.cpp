// Base64 for age files: on one line, and in age's ASCII armor.
#include <cstdint>

#include "encoding/base64.h"
#include "textcrypt_age.hpp"

namespace textcrypt {
namespace {

// 48 bytes are 64 characters: one line of the armor, and short enough that
// the ciphertext text form's encoder (a CR LF after every 76th character)
// breaks no piece.
constexpr std::size_t piece_bytes = 48;
constexpr std::size_t piece_characters = piece_bytes / 3 * 4;
static_assert(piece_characters < base64_line_characters);

constexpr std::string_view armor_begin = "-----BEGIN AGE ENCRYPTED FILE-----\n";
constexpr std::string_view armor_end = "-----END AGE ENCRYPTED FILE-----\n";

// Appends the Base64 of `bytes` in pieces of 48 bytes, each followed by
// `separator` when it is not NUL.
void append_pieces(std::string& out, std::string_view bytes, char separator)
{
    char piece[piece_characters + 1];
    for (std::size_t at = 0; at < bytes.size(); at += piece_bytes) {
        std::string_view const next = bytes.substr(at, piece_bytes);
        base64_encode(static_cast<std::int32_t>(next.size()),
                      reinterpret_cast<const std::uint8_t*>(next.data()), piece);
        out.append(piece, (next.size() + 2) / 3 * 4);
        if (separator != '\0') out.push_back(separator);
    }
}

std::size_t encoded_size(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

} // namespace

std::string base64_line(std::string_view bytes)
{
    std::string out;
    out.reserve(encoded_size(bytes.size()));
    append_pieces(out, bytes, '\0');
    return out;
}

std::string age_armor(std::string_view file)
{
    std::string out;
    out.reserve(armor_begin.size() + encoded_size(file.size()) +
                (file.size() + piece_bytes - 1) / piece_bytes + armor_end.size());
    out.append(armor_begin);
    append_pieces(out, file, '\n');
    out.append(armor_end);
    return out;
}

} // namespace textcrypt
