// The platform cryptography service: each operation forwards to the advapi32
// function it stands for, with the same arguments, and returns its BOOL.
#include <windows.h>
// windows.h brings wincrypt.h unless WIN32_LEAN_AND_MEAN; name it anyway.
#include <wincrypt.h>

#include <string_view>

#include "cipher/crypt_service.h"

namespace textcrypt {

static_assert(std::string_view{base_provider_name} == MS_DEF_PROV_A);
static_assert(prov_rsa_full == PROV_RSA_FULL);
static_assert(crypt_newkeyset == CRYPT_NEWKEYSET);
static_assert(calg_md5 == CALG_MD5);
static_assert(calg_rc4 == CALG_RC4);
static_assert(crypt_exportable == CRYPT_EXPORTABLE);

// Handles travel as the platform's ULONG_PTR values, unchanged in width.
static_assert(sizeof(crypt_prov) == sizeof(HCRYPTPROV));
static_assert(sizeof(crypt_hash) == sizeof(HCRYPTHASH));
static_assert(sizeof(crypt_key) == sizeof(HCRYPTKEY));
static_assert(sizeof(crypt_dword) == sizeof(DWORD));
static_assert(sizeof(crypt_bool) == sizeof(BOOL));
static_assert(sizeof(crypt_alg_id) == sizeof(ALG_ID));

namespace {

HCRYPTPROV to_platform(crypt_prov context) noexcept { return static_cast<HCRYPTPROV>(context); }

HCRYPTHASH to_platform(crypt_hash hash) noexcept { return static_cast<HCRYPTHASH>(hash); }

HCRYPTKEY to_platform(crypt_key key) noexcept { return static_cast<HCRYPTKEY>(key); }

} // namespace

crypt_bool crypt_acquire_context(crypt_prov* context, const char* container, const char* provider,
                                 crypt_dword provider_type, crypt_dword flags) noexcept
{
    HCRYPTPROV handle = 0;
    BOOL const acquired = CryptAcquireContextA(&handle, container, provider, provider_type, flags);
    if (acquired) *context = crypt_prov{handle};
    return acquired;
}

crypt_bool crypt_create_hash(crypt_prov context, crypt_alg_id algorithm, crypt_key hmac_key,
                             crypt_dword flags, crypt_hash* hash) noexcept
{
    HCRYPTHASH handle = 0;
    BOOL const created =
        CryptCreateHash(to_platform(context), algorithm, to_platform(hmac_key), flags, &handle);
    if (created) *hash = crypt_hash{handle};
    return created;
}

crypt_bool crypt_hash_data(crypt_hash hash, const std::uint8_t* data, crypt_dword size,
                           crypt_dword flags) noexcept
{
    return CryptHashData(to_platform(hash), data, size, flags);
}

crypt_bool crypt_derive_key(crypt_prov context, crypt_alg_id algorithm, crypt_hash base_data,
                            crypt_dword flags, crypt_key* key) noexcept
{
    HCRYPTKEY handle = 0;
    BOOL const derived =
        CryptDeriveKey(to_platform(context), algorithm, to_platform(base_data), flags, &handle);
    if (derived) *key = crypt_key{handle};
    return derived;
}

// DWORD is unsigned long and crypt_dword unsigned int: the same 32 bits, but
// distinct types, so the in-out count goes through a DWORD of its own.
crypt_bool crypt_encrypt(crypt_key key, crypt_hash hash, crypt_bool final, crypt_dword flags,
                         std::uint8_t* data, crypt_dword* size, crypt_dword room) noexcept
{
    DWORD count = *size;
    BOOL const encrypted =
        CryptEncrypt(to_platform(key), to_platform(hash), final, flags, data, &count, room);
    *size = count;
    return encrypted;
}

crypt_bool crypt_decrypt(crypt_key key, crypt_hash hash, crypt_bool final, crypt_dword flags,
                         std::uint8_t* data, crypt_dword* size) noexcept
{
    DWORD count = *size;
    BOOL const decrypted =
        CryptDecrypt(to_platform(key), to_platform(hash), final, flags, data, &count);
    *size = count;
    return decrypted;
}

crypt_bool crypt_destroy_hash(crypt_hash hash) noexcept
{
    return CryptDestroyHash(to_platform(hash));
}

crypt_bool crypt_destroy_key(crypt_key key) noexcept { return CryptDestroyKey(to_platform(key)); }

crypt_bool crypt_release_context(crypt_prov context, crypt_dword flags) noexcept
{
    return CryptReleaseContext(to_platform(context), flags);
}

} // namespace textcrypt
