#include "builtin/rc4.h"

namespace textcrypt {

void rc4_init(rc4_state* state, const std::uint8_t* key, std::size_t key_size) noexcept
{
    std::uint8_t* const s = state->s;
    for (unsigned k = 0; k < 256; ++k) s[k] = static_cast<std::uint8_t>(k);
    unsigned j = 0;
    std::size_t key_index = 0;
    for (unsigned k = 0; k < 256; ++k) {
        std::uint8_t const t = s[k];
        j = (j + t + key[key_index]) & 0xff;
        if (++key_index == key_size) key_index = 0;
        s[k] = s[j];
        s[j] = t;
    }
    state->i = 0;
    state->j = 0;
}

void rc4_apply(rc4_state* state, std::uint8_t* data, std::size_t size) noexcept
{
    std::uint8_t* const s = state->s;
    unsigned i = state->i;
    unsigned j = state->j;
    for (std::size_t n = 0; n < size; ++n) {
        i = (i + 1) & 0xff;
        std::uint8_t const si = s[i];
        j = (j + si) & 0xff;
        std::uint8_t const sj = s[j];
        s[i] = sj;
        s[j] = si;
        data[n] ^= s[(si + sj) & 0xff];
    }
    state->i = static_cast<std::uint8_t>(i);
    state->j = static_cast<std::uint8_t>(j);
}

} // namespace textcrypt
