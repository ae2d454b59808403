#include <array>
#include <cstring>

#include "encoding/base64.h"

namespace textcrypt {
namespace {

constexpr std::size_t line_groups = base64_line_characters / 4;

// The two symbols of every 12-bit value, in the order they are written: half
// a group in one lookup. Made from base64_alphabet (8 KiB).
using symbol_pair = std::array<char, 2>;
constexpr std::array<symbol_pair, 4096> make_pair_table()
{
    std::array<symbol_pair, 4096> table{};
    for (unsigned v = 0; v < 4096; ++v)
        table[v] = {base64_alphabet[v >> 6], base64_alphabet[v & 63]};
    return table;
}
constexpr std::array<symbol_pair, 4096> pair_table = make_pair_table();

inline void put_group(const std::uint8_t* bytes, char* out) noexcept
{
    std::uint32_t const group =
        std::uint32_t{bytes[0]} << 16 | std::uint32_t{bytes[1]} << 8 | bytes[2];
    std::memcpy(out, pair_table[group >> 12].data(), 2);
    std::memcpy(out + 2, pair_table[group & 4095].data(), 2);
}

inline char* put_line_break(char* out) noexcept
{
    out[0] = '\r';
    out[1] = '\n';
    return out + 2;
}

} // namespace

std::size_t base64_encoded_length(std::int32_t count) noexcept
{
    if (count <= 0) return 0;
    std::size_t const symbols = (static_cast<std::size_t>(count) + 2) / 3 * 4;
    return symbols + symbols / base64_line_characters * 2;
}

void base64_encode(std::int32_t count, const std::uint8_t* bytes, char* out) noexcept
{
    std::size_t const n = count > 0 ? static_cast<std::size_t>(count) : 0;
    std::size_t groups = n / 3;

    // Whole lines: every group, the last padded one included, is four
    // characters, so a line can only end right after its 19th group.
    for (; groups >= line_groups; groups -= line_groups) {
        for (std::size_t g = 0; g < line_groups; ++g) put_group(bytes + 3 * g, out + 4 * g);
        bytes += 3 * line_groups;
        out = put_line_break(out + base64_line_characters);
    }

    std::size_t const last_line_groups = groups + (n % 3 != 0);
    for (; groups != 0; --groups, bytes += 3, out += 4) put_group(bytes, out);

    if (n % 3 != 0) {
        std::uint8_t last[3] = {bytes[0], n % 3 == 2 ? bytes[1] : std::uint8_t{0}, 0};
        put_group(last, out);
        if (n % 3 == 1) out[2] = '=';
        out[3] = '=';
        out += 4;
    }
    if (last_line_groups == line_groups) out = put_line_break(out);

    *out = '\0';
}

} // namespace textcrypt
