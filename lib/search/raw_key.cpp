// Raw keys: their indexes, the shards of their space, the raw key of a pass
// phrase.
#include <array>
#include <cstring>
#include <stdexcept>

#include "builtin/base_provider_key.h"
#include "cxx/key_material.h"
#include "textcrypt.hpp"

namespace textcrypt {

raw_key_bytes raw_key_of_index(std::uint64_t index)
{
    if (index >= key_space_size) throw std::out_of_range("textcrypt: key index of 2^40 or more");
    raw_key_bytes bytes;
    for (std::size_t b = raw_key_size; b-- != 0; index >>= 8)
        bytes[b] = static_cast<char>(index & 0xff);
    return bytes;
}

std::uint64_t raw_key_index(std::string_view raw_key)
{
    if (raw_key.size() != raw_key_size)
        throw std::invalid_argument("textcrypt: a raw key is 5 bytes");
    std::uint64_t index = 0;
    for (char const byte : raw_key) index = index << 8 | static_cast<unsigned char>(byte);
    return index;
}

std::pair<std::uint64_t, std::uint64_t> shard_range(std::uint64_t shard, std::uint64_t shards)
{
    if (shard >= shards || shards > key_space_size)
        throw std::out_of_range("textcrypt: a shard K of N needs 0 <= K < N <= 2^40");
    // shard * 2^40 needs up to 80 bits.
    using wide = unsigned __int128;
    auto const bound = [&](std::uint64_t k) {
        return static_cast<std::uint64_t>((wide{k} << (8 * raw_key_size)) / shards);
    };
    return {bound(shard), bound(shard + 1)};
}

raw_key_bytes raw_key_of_pass_phrase(std::string_view pass_phrase)
{
    refuse_zero_byte_in_pass_phrase(pass_phrase);
    static_assert(raw_key_size == base_provider_rc4_key_bytes_from_hash);
    std::array<unsigned char, 16> digest = md5_digest(pass_phrase);
    raw_key_bytes key;
    std::memcpy(key.data(), digest.data(), raw_key_size);
    secure_wipe(digest.data(), digest.size());
    return key;
}

} // namespace textcrypt
