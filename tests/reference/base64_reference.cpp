#include "base64_reference.h"

namespace textcrypt::reference {
namespace {

// The 6-bit value of a symbol, "=" counting as 0; -1 for a foreign character.
int symbol_value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == '=') return 0;
    return -1;
}

} // namespace

std::string base64_decode(std::string_view text)
{
    std::string bytes;
    unsigned long group = 0; // the group's values, the newest in the low six bits
    int symbols = 0;         // symbols of the current group
    int pads = 0;            // "=" of the current group

    for (char ch : text) {
        auto const c = static_cast<unsigned char>(ch);
        if (c == 0) break;
        int const value = symbol_value(c);
        if (value < 0) continue;
        if (c == '=') ++pads;
        group = group * 64 + static_cast<unsigned long>(value);
        ++symbols;
        if (symbols < 4) continue;

        // A complete group: three bytes, one less for each "=" in it.
        unsigned char const three[3] = {static_cast<unsigned char>(group >> 16),
                                        static_cast<unsigned char>(group >> 8),
                                        static_cast<unsigned char>(group)};
        int const keep = pads >= 3 ? 0 : 3 - pads;
        for (int i = 0; i < keep; ++i) bytes.push_back(static_cast<char>(three[i]));
        group = 0;
        symbols = 0;
        pads = 0;
    }

    // An incomplete last group reads as if padded: every symbol in it,
    // "=" included, is data.
    if (symbols == 2) {
        group <<= 12;
        bytes.push_back(static_cast<char>(group >> 16 & 0xFF));
    } else if (symbols == 3) {
        group <<= 6;
        bytes.push_back(static_cast<char>(group >> 16 & 0xFF));
        bytes.push_back(static_cast<char>(group >> 8 & 0xFF));
    }
    return bytes;
}

} // namespace textcrypt::reference
