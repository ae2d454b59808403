#include "encoding/base64.h"

namespace textcrypt {
namespace {

constexpr int line_characters = 76;

// Every group, the last padded one included, is four characters and 76 is 19
// groups, so a line can only end right after a group: the column is checked
// once per group instead of once per character.
inline char* end_group(char* out, int& column) noexcept
{
    column += 4;
    if (column == line_characters) {
        *out++ = '\r';
        *out++ = '\n';
        column = 0;
    }
    return out;
}

} // namespace

std::size_t base64_encoded_length(std::int32_t count) noexcept
{
    if (count <= 0) return 0;
    std::size_t const symbols = (static_cast<std::size_t>(count) + 2) / 3 * 4;
    return symbols + symbols / line_characters * 2;
}

void base64_encode(std::int32_t count, const std::uint8_t* bytes, char* out) noexcept
{
    const char* const abc = base64_alphabet;
    std::size_t const n = count > 0 ? static_cast<std::size_t>(count) : 0;
    std::size_t const full_end = n - n % 3;
    int column = 0;

    for (std::size_t i = 0; i < full_end; i += 3) {
        std::uint32_t const group = std::uint32_t{bytes[i]} << 16 |
                                    std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        out[0] = abc[group >> 18];
        out[1] = abc[group >> 12 & 63];
        out[2] = abc[group >> 6 & 63];
        out[3] = abc[group & 63];
        out = end_group(out + 4, column);
    }

    std::size_t const held = n - full_end;
    if (held != 0) {
        std::uint32_t group = std::uint32_t{bytes[full_end]} << 16;
        if (held == 2) group |= std::uint32_t{bytes[full_end + 1]} << 8;
        out[0] = abc[group >> 18];
        out[1] = abc[group >> 12 & 63];
        out[2] = held == 2 ? abc[group >> 6 & 63] : '=';
        out[3] = '=';
        out = end_group(out + 4, column);
    }

    *out = '\0';
}

} // namespace textcrypt
