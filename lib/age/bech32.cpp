#include "age/bech32.h"

#include <array>

namespace textcrypt::age {
namespace {

// BIP 173: the 32 symbols in order of their 5-bit values.
constexpr std::string_view charset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
constexpr std::size_t checksum_symbols = 6;

std::uint32_t polymod(const std::vector<std::uint8_t>& values)
{
    constexpr std::array<std::uint32_t, 5> generator = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa,
                                                        0x3d4233dd, 0x2a1462b3};
    std::uint32_t chk = 1;
    for (std::uint8_t v : values) {
        std::uint32_t const top = chk >> 25;
        chk = (chk & 0x1ffffff) << 5 ^ v;
        for (std::size_t i = 0; i < generator.size(); ++i)
            if (top >> i & 1) chk ^= generator[i];
    }
    return chk;
}

// The human-readable part expanded for the checksum (BIP 173, hrp_expand).
std::vector<std::uint8_t> expanded_hrp(std::string_view hrp)
{
    std::vector<std::uint8_t> out;
    for (char c : hrp) out.push_back(static_cast<std::uint8_t>(c) >> 5);
    out.push_back(0);
    for (char c : hrp) out.push_back(static_cast<std::uint8_t>(c) & 31);
    return out;
}

char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

bech32_decoded bech32_decode(std::string_view text)
{
    bech32_decoded result;
    bool has_lower = false, has_upper = false;
    for (char c : text) {
        if (c < 33 || c > 126) return result;
        has_lower |= c >= 'a' && c <= 'z';
        has_upper |= c >= 'A' && c <= 'Z';
    }
    std::size_t const separator = text.rfind('1');
    if (has_lower && has_upper) return result;
    if (separator == std::string_view::npos || separator == 0 ||
        text.size() - separator - 1 < checksum_symbols)
        return result;

    std::string hrp;
    for (char c : text.substr(0, separator)) hrp.push_back(lower(c));
    std::vector<std::uint8_t> values = expanded_hrp(hrp);
    for (char c : text.substr(separator + 1)) {
        std::size_t const v = charset.find(lower(c));
        if (v == std::string_view::npos) return result;
        values.push_back(static_cast<std::uint8_t>(v));
    }
    result.hrp = hrp;
    if (polymod(values) != 1) {
        result.status = bech32_status::bad_checksum;
        return result;
    }

    // The 5-bit groups between the separator and the checksum, as bytes.
    std::size_t const first = values.size() - (text.size() - separator - 1);
    std::uint32_t accumulator = 0;
    unsigned bits = 0;
    for (std::size_t i = first; i < values.size() - checksum_symbols; ++i) {
        accumulator = (accumulator << 5 | values[i]) & 0xfff;
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            result.data.push_back(static_cast<std::uint8_t>(accumulator >> bits));
        }
    }
    if (bits >= 5 || (accumulator & ((1u << bits) - 1)) != 0) {
        result.data.clear();
        result.status = bech32_status::bad_padding;
        return result;
    }
    result.status = bech32_status::ok;
    return result;
}

std::string bech32_encode(std::string_view hrp, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> symbols;
    std::uint32_t accumulator = 0;
    unsigned bits = 0;
    for (std::uint8_t byte : data) {
        accumulator = (accumulator << 8 | byte) & 0xfff;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            symbols.push_back(static_cast<std::uint8_t>(accumulator >> bits & 31));
        }
    }
    if (bits > 0) symbols.push_back(static_cast<std::uint8_t>(accumulator << (5 - bits) & 31));

    std::vector<std::uint8_t> values = expanded_hrp(hrp);
    values.insert(values.end(), symbols.begin(), symbols.end());
    values.insert(values.end(), checksum_symbols, 0);
    std::uint32_t const checksum = polymod(values) ^ 1;
    for (std::size_t i = 0; i < checksum_symbols; ++i)
        symbols.push_back(static_cast<std::uint8_t>(checksum >> 5 * (5 - i) & 31));

    std::string out(hrp);
    out.push_back('1');
    for (std::uint8_t s : symbols) out.push_back(charset[s]);
    return out;
}

} // namespace textcrypt::age
