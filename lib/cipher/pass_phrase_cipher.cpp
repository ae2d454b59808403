#include "cipher/pass_phrase_cipher.h"

#include <cstring>

namespace textcrypt {
namespace {

enum class direction { encrypt, decrypt };

bool run(direction way, const char* pass_phrase, std::uint8_t* data, crypt_dword* size,
         crypt_dword room) noexcept
{
    std::size_t const pass_size = std::strlen(pass_phrase);
    if (pass_size != static_cast<crypt_dword>(pass_size)) return false;

    crypt_prov context{};
    if (!crypt_acquire_context(&context, nullptr, base_provider_name, prov_rsa_full, 0) &&
        !crypt_acquire_context(&context, nullptr, base_provider_name, prov_rsa_full,
                               crypt_newkeyset))
        return false;

    crypt_hash hash{};
    crypt_key key{};
    bool const hash_created = crypt_create_hash(context, calg_md5, crypt_key{}, 0, &hash);
    bool const key_derived =
        hash_created &&
        crypt_hash_data(hash, reinterpret_cast<const std::uint8_t*>(pass_phrase),
                        static_cast<crypt_dword>(pass_size), 0) &&
        crypt_derive_key(context, calg_rc4, hash, crypt_exportable, &key);
    bool const applied =
        key_derived && (way == direction::encrypt
                            ? crypt_encrypt(key, crypt_hash{}, 1, 0, data, size, room)
                            : crypt_decrypt(key, crypt_hash{}, 1, 0, data, size));

    // Results of the releases are not consulted: there is nothing left to undo.
    if (hash_created) crypt_destroy_hash(hash);
    if (key_derived) crypt_destroy_key(key);
    crypt_release_context(context, 0);
    return applied;
}

} // namespace

bool pass_phrase_encrypt(const char* pass_phrase, std::uint8_t* data, crypt_dword* size,
                         crypt_dword room) noexcept
{
    return run(direction::encrypt, pass_phrase, data, size, room);
}

bool pass_phrase_decrypt(const char* pass_phrase, std::uint8_t* data, crypt_dword* size) noexcept
{
    return run(direction::decrypt, pass_phrase, data, size, 0);
}

} // namespace textcrypt
