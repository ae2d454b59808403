// Bech32 (BIP 173) without its 90-character limit, as age spells keys: a
// human-readable part, the separator "1", 5-bit symbols of the data and a
// 6-symbol checksum over the lower-case string.
#ifndef TEXTCRYPT_AGE_BECH32_H
#define TEXTCRYPT_AGE_BECH32_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace textcrypt::age {

enum class bech32_status {
    ok,
    malformed,    // no separator, an empty part, a character outside the charset, mixed case
    bad_checksum, // well formed, but the checksum does not match
    bad_padding,  // the 5-bit groups do not end in fewer than 5 zero bits
};

struct bech32_decoded {
    bech32_status status = bech32_status::malformed;
    std::string hrp;                // lower case
    std::vector<std::uint8_t> data; // the 8-bit bytes the 5-bit groups spell
};

// Decodes `text`; the separator is its last "1". On anything but ok, `hrp`
// and `data` are empty, except on bad_checksum and bad_padding, where `hrp`
// names the part read (so a caller can tell a key of another kind).
bech32_decoded bech32_decode(std::string_view text);

// The lower-case Bech32 string of `hrp` (lower case) and `data`.
std::string bech32_encode(std::string_view hrp, const std::vector<std::uint8_t>& data);

} // namespace textcrypt::age

#endif
