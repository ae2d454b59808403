#include "cxx/key_material.h"

#include <cstring>

#include "textcrypt.hpp"

namespace textcrypt {

void make_key_material(key_material* material, const std::uint8_t* key,
                       std::size_t key_size) noexcept
{
    rc4_init(&material->after_prefix, key, key_size);
    // The keystream is what RC4 makes of zero bytes.
    std::memset(material->prefix, 0, sizeof material->prefix);
    rc4_apply(&material->after_prefix, material->prefix, sizeof material->prefix);
}

keystream_cursor::~keystream_cursor()
{
    if (at_ > key_material::prefix_size) secure_wipe(&stream_, sizeof stream_);
}

void keystream_cursor::apply(std::uint8_t* data, std::size_t size) noexcept
{
    if (at_ < key_material::prefix_size) {
        std::size_t const take =
            size < key_material::prefix_size - at_ ? size : key_material::prefix_size - at_;
        const std::uint8_t* const keystream = material_.prefix + at_;
        for (std::size_t k = 0; k < take; ++k) data[k] ^= keystream[k];
        at_ += take;
        data += take;
        size -= take;
    }
    if (size == 0) return;
    if (at_ == key_material::prefix_size) stream_ = material_.after_prefix;
    rc4_apply(&stream_, data, size);
    at_ += size;
}

} // namespace textcrypt
