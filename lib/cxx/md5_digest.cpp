// MD5 for fingerprints: files that must name data without holding it.
#include "builtin/md5.h"
#include "textcrypt.hpp"

namespace textcrypt {

std::array<unsigned char, 16> md5_digest(std::string_view bytes) noexcept
{
    static_assert(md5_digest_size == 16);
    md5_context context;
    md5_init(&context);
    md5_update(&context, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    std::array<unsigned char, 16> digest;
    md5_final(&context, digest.data());
    return digest;
}

} // namespace textcrypt
