// The builtin cryptography service: what the cipher needs of the base
// provider, with our own MD5 and RC4 and the provider's key derivation. It
// gives the same bytes as the platform's provider and needs no key container.
#include <cstdlib>
#include <cstring>

#include "builtin/base_provider_key.h"
#include "builtin/rc4.h"
#include "cipher/crypt_service.h"
#include "textcrypt.hpp"

namespace textcrypt {
namespace {

// A context holds nothing here: every acquisition gets the same handle.
constexpr crypt_prov builtin_context{1};

using hash_object = base_provider_hash;

// A key is its RC4 key alone. Every encryption or decryption (Final set)
// starts the keystream afresh, so each one makes the schedule on its own
// stack and wipes it: the object stays a few bytes on the heap.
struct key_object {
    std::uint8_t rc4_key[base_provider_rc4_key_size];
};

template <class Object> Object* allocate_object() noexcept
{
    return static_cast<Object*>(std::malloc(sizeof(Object)));
}

template <class Object> void free_object(Object* object) noexcept
{
    secure_wipe(object, sizeof *object);
    std::free(object);
}

hash_object* from_handle(crypt_hash hash) noexcept
{
    return reinterpret_cast<hash_object*>(static_cast<std::uintptr_t>(hash));
}

key_object* from_handle(crypt_key key) noexcept
{
    return reinterpret_cast<key_object*>(static_cast<std::uintptr_t>(key));
}

// One encryption or decryption with Final set, from the start of the keystream.
crypt_bool apply_key(crypt_key key, crypt_hash hash, crypt_bool final, crypt_dword flags,
                     std::uint8_t* data, const crypt_dword* size) noexcept
{
    key_object* const object = from_handle(key);
    if (object == nullptr || hash != crypt_hash{} || !final || flags != 0 || size == nullptr ||
        (data == nullptr && *size != 0))
        return 0;
    rc4_state stream;
    rc4_init(&stream, object->rc4_key, sizeof object->rc4_key);
    rc4_apply(&stream, data, *size);
    secure_wipe(&stream, sizeof stream);
    return 1;
}

} // namespace

crypt_bool crypt_acquire_context(crypt_prov* context, const char* /*container: none here*/,
                                 const char* provider, crypt_dword provider_type,
                                 crypt_dword flags) noexcept
{
    if (context == nullptr || provider == nullptr ||
        std::strcmp(provider, base_provider_name) != 0 || provider_type != prov_rsa_full ||
        (flags & ~crypt_newkeyset) != 0)
        return 0;
    *context = builtin_context;
    return 1;
}

crypt_bool crypt_create_hash(crypt_prov context, crypt_alg_id algorithm, crypt_key hmac_key,
                             crypt_dword flags, crypt_hash* hash) noexcept
{
    if (context != builtin_context || algorithm != calg_md5 || hmac_key != crypt_key{} ||
        flags != 0 || hash == nullptr)
        return 0;
    hash_object* const object = allocate_object<hash_object>();
    if (object == nullptr) return 0;
    base_provider_hash_init(object);
    *hash = crypt_hash{reinterpret_cast<std::uintptr_t>(object)};
    return 1;
}

crypt_bool crypt_hash_data(crypt_hash hash, const std::uint8_t* data, crypt_dword size,
                           crypt_dword flags) noexcept
{
    hash_object* const object = from_handle(hash);
    if (object == nullptr || flags != 0 || (data == nullptr && size != 0)) return 0;
    return base_provider_hash_data(object, data, size);
}

crypt_bool crypt_derive_key(crypt_prov context, crypt_alg_id algorithm, crypt_hash base_data,
                            crypt_dword flags, crypt_key* key) noexcept
{
    hash_object* const hash = from_handle(base_data);
    // Only the provider's default key length is offered (no length requested).
    if (context != builtin_context || algorithm != calg_rc4 || hash == nullptr ||
        (flags & ~crypt_exportable) != 0 || key == nullptr)
        return 0;
    key_object* const object = allocate_object<key_object>();
    if (object == nullptr) return 0;
    base_provider_derive_rc4_key(hash, object->rc4_key);
    *key = crypt_key{reinterpret_cast<std::uintptr_t>(object)};
    return 1;
}

crypt_bool crypt_encrypt(crypt_key key, crypt_hash hash, crypt_bool final, crypt_dword flags,
                         std::uint8_t* data, crypt_dword* size, crypt_dword room) noexcept
{
    if (size == nullptr || *size > room) return 0;
    return apply_key(key, hash, final, flags, data, size);
}

crypt_bool crypt_decrypt(crypt_key key, crypt_hash hash, crypt_bool final, crypt_dword flags,
                         std::uint8_t* data, crypt_dword* size) noexcept
{
    return apply_key(key, hash, final, flags, data, size);
}

crypt_bool crypt_destroy_hash(crypt_hash hash) noexcept
{
    hash_object* const object = from_handle(hash);
    if (object == nullptr) return 0;
    free_object(object);
    return 1;
}

crypt_bool crypt_destroy_key(crypt_key key) noexcept
{
    key_object* const object = from_handle(key);
    if (object == nullptr) return 0;
    free_object(object);
    return 1;
}

crypt_bool crypt_release_context(crypt_prov context, crypt_dword flags) noexcept
{
    return context == builtin_context && flags == 0;
}

} // namespace textcrypt
