// Raw keys tried one at a time (those of a list of pass phrases), checked
// against decoded forms without a pass_phrase_key's keystream prefix.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "builtin/base_provider_key.h"
#include "builtin/rc4.h"
#include "search/text_rule.h"
#include "textcrypt.hpp"

namespace textcrypt {

namespace {

// All of it key material, wiped on every way out.
struct fit_scratch {
    rc4_state start;  // after the key schedule: where each form's keystream begins
    rc4_state stream; // the keystream of the form being checked
    // Bytes decrypted at a time: most wrong keys fail at a form's first byte,
    // so more would be keystream made for nothing.
    std::uint8_t block[16];

    ~fit_scratch() { secure_wipe(this, sizeof *this); }
};

} // namespace

bool raw_key_fits(std::string_view raw_key, const std::vector<std::string>& decoded_forms,
                  text_rule rule)
{
    if (raw_key.size() != raw_key_size)
        throw std::invalid_argument("textcrypt: a raw key is 5 bytes");
    fit_scratch scratch;
    {
        // The provider's padding of the 40 bits, as from_raw_key makes it.
        std::uint8_t key[base_provider_rc4_key_size] = {};
        std::memcpy(key, raw_key.data(), raw_key_size);
        rc4_init(&scratch.start, key, sizeof key);
        secure_wipe(key, sizeof key);
    }
    for (const std::string& form : decoded_forms) {
        if (form.empty()) return false;
        scratch.stream = scratch.start;
        for (std::size_t at = 0; at < form.size(); at += sizeof scratch.block) {
            std::size_t const n = std::min(sizeof scratch.block, form.size() - at);
            std::memcpy(scratch.block, form.data() + at, n);
            rc4_apply(&scratch.stream, scratch.block, n);
            for (std::size_t b = 0; b < n; ++b) {
                bool const last = at + b + 1 == form.size();
                if (last ? scratch.block[b] != 0 : !text_byte_allowed(scratch.block[b], rule))
                    return false;
            }
        }
    }
    return true;
}

} // namespace textcrypt
