#include "encoding/base64.h"

#include <array>

namespace textcrypt {
namespace {

constexpr std::uint8_t pad_symbol = 64; // "=": the value 0, and one byte less for its group
constexpr std::uint8_t foreign = 128;   // not part of the encoding: skipped
constexpr std::uint8_t end_of_text = 255;

// Classes of the 256 byte values, indexed by unsigned char: 0-63 is the
// symbol's 6-bit value. Made from the fixed character ranges of RFC 4648,
// Table 1 ("A"-"Z" 0-25, "a"-"z" 26-51, "0"-"9" 52-61, "+" 62, "/" 63) rather
// than by searching the alphabet; a test checks that both agree.
constexpr std::array<std::uint8_t, 256> make_decode_table()
{
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table) entry = foreign;
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = static_cast<std::uint8_t>(c - 'A');
    for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<std::uint8_t>(c - 'a' + 26);
    for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<std::uint8_t>(c - '0' + 52);
    table['+'] = 62;
    table['/'] = 63;
    table['='] = pad_symbol;
    table[0] = end_of_text;
    return table;
}

constexpr std::array<std::uint8_t, 256> decode_table = make_decode_table();

// base64_decode, also saying whether it stopped at a NUL.
inline std::int32_t decode(const char* text, std::size_t length, std::uint8_t* out,
                           bool& met_nul) noexcept
{
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    const auto* const end = in + length;
    std::uint8_t* const start = out;
    std::uint32_t group = 0; // the group's 6-bit values so far, the newest lowest
    int held = 0;            // symbols of the current group, 0 to 3
    // The pad count starts again with each group: every complete group is read
    // on its own, so two texts joined together decode to both byte strings. The
    // other reading, a count over the whole text, would silently drop bytes from
    // every group behind a "=" and differs only on text the encoder never writes.
    int pads = 0;

    for (;;) {
        // Whole groups of four plain symbols, as the encoder writes them, four at
        // a time. Each symbol is classified before the next is read, so nothing
        // past a NUL is touched.
        while (held == 0 && end - in >= 4) {
            std::uint32_t const a = decode_table[in[0]];
            if (a > 63) break;
            std::uint32_t const b = decode_table[in[1]];
            if (b > 63) break;
            std::uint32_t const c = decode_table[in[2]];
            if (c > 63) break;
            std::uint32_t const d = decode_table[in[3]];
            if (d > 63) break;
            std::uint32_t const bits = a << 18 | b << 12 | c << 6 | d;
            out[0] = static_cast<std::uint8_t>(bits >> 16);
            out[1] = static_cast<std::uint8_t>(bits >> 8);
            out[2] = static_cast<std::uint8_t>(bits);
            out += 3;
            in += 4;
        }

        if (in == end) break;
        std::uint8_t const value = decode_table[*in++];
        if (value == end_of_text) {
            met_nul = true;
            break;
        }
        if (value == foreign) continue;
        if (value == pad_symbol) ++pads;
        group = group << 6 | (value & 63);
        if (++held < 4) continue;

        int const keep = pads < 3 ? 3 - pads : 0;
        for (int i = 0; i < keep; ++i) *out++ = static_cast<std::uint8_t>(group >> (16 - 8 * i));
        group = 0;
        held = 0;
        pads = 0;
    }

    // An incomplete last group is finished as if padded; its "=" are data here.
    if (held == 2) {
        *out++ = static_cast<std::uint8_t>(group >> 4);
    } else if (held == 3) {
        *out++ = static_cast<std::uint8_t>(group >> 10);
        *out++ = static_cast<std::uint8_t>(group >> 2);
    }
    *out = 0;
    return static_cast<std::int32_t>(out - start);
}

} // namespace

std::int32_t base64_decode(const char* text, std::size_t length, std::uint8_t* out) noexcept
{
    bool met_nul = false;
    return decode(text, length, out, met_nul);
}

std::int32_t base64_decode_form(const char* text, std::size_t length, std::uint8_t* out) noexcept
{
    bool met_nul = false;
    std::int32_t const count = decode(text, length, out, met_nul);
    return met_nul ? -1 : count;
}

} // namespace textcrypt
