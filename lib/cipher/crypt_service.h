// The cryptography service behind the pass-phrase cipher: the nine operations
// that a cipher run calls, in the argument shapes of the Windows CryptoAPI
// functions they stand for (CryptAcquireContextA, CryptCreateHash,
// CryptHashData, CryptDeriveKey, CryptEncrypt, CryptDecrypt, CryptDestroyHash,
// CryptDestroyKey, CryptReleaseContext).
//
// One implementation is linked into each build: the builtin service (MD5, RC4
// and the base provider's key derivation of our own), the platform service
// (forwarding to advapi32 on Windows), or the recording fake of the tests.
//
// Every operation returns nonzero on success and zero on failure (the
// platform's BOOL); on failure its outputs are not to be used. Handles are
// opaque; the value 0 stands for "none".
#ifndef TEXTCRYPT_CIPHER_CRYPT_SERVICE_H
#define TEXTCRYPT_CIPHER_CRYPT_SERVICE_H

#include <cstdint>

namespace textcrypt {

using crypt_bool = int;            // BOOL
using crypt_dword = std::uint32_t; // DWORD
using crypt_alg_id = unsigned int; // ALG_ID

enum class crypt_prov : std::uintptr_t {}; // HCRYPTPROV: a provider context
enum class crypt_hash : std::uintptr_t {}; // HCRYPTHASH: a hash object
enum class crypt_key : std::uintptr_t {};  // HCRYPTKEY: a key object

// The values the platform gives these names (MS_DEF_PROV, PROV_RSA_FULL,
// CRYPT_NEWKEYSET, CALG_MD5, CALG_RC4, CRYPT_EXPORTABLE in wincrypt.h); the
// platform service checks them against the system headers at compile time.
inline constexpr const char base_provider_name[] = "Microsoft Base Cryptographic Provider v1.0";
inline constexpr crypt_dword prov_rsa_full = 1;
inline constexpr crypt_dword crypt_newkeyset = 0x8;
inline constexpr crypt_alg_id calg_md5 = 0x8003;
inline constexpr crypt_alg_id calg_rc4 = 0x6801;
inline constexpr crypt_dword crypt_exportable = 0x1;

crypt_bool crypt_acquire_context(crypt_prov* context, const char* container, const char* provider,
                                 crypt_dword provider_type, crypt_dword flags) noexcept;

crypt_bool crypt_create_hash(crypt_prov context, crypt_alg_id algorithm, crypt_key hmac_key,
                             crypt_dword flags, crypt_hash* hash) noexcept;

// Takes `size` bytes at `data` into the hash.
crypt_bool crypt_hash_data(crypt_hash hash, const std::uint8_t* data, crypt_dword size,
                           crypt_dword flags) noexcept;

// The upper 16 bits of `flags` would request a key length in bits; 0 takes the
// provider's default.
crypt_bool crypt_derive_key(crypt_prov context, crypt_alg_id algorithm, crypt_hash base_data,
                            crypt_dword flags, crypt_key* key) noexcept;

// Encrypts *size bytes at `data` in place and sets *size to the ciphertext's
// byte count, which may not exceed `room` (the bytes available at `data`).
crypt_bool crypt_encrypt(crypt_key key, crypt_hash hash, crypt_bool final, crypt_dword flags,
                         std::uint8_t* data, crypt_dword* size, crypt_dword room) noexcept;

// Decrypts *size bytes at `data` in place and sets *size to the plaintext's
// byte count.
crypt_bool crypt_decrypt(crypt_key key, crypt_hash hash, crypt_bool final, crypt_dword flags,
                         std::uint8_t* data, crypt_dword* size) noexcept;

crypt_bool crypt_destroy_hash(crypt_hash hash) noexcept;
crypt_bool crypt_destroy_key(crypt_key key) noexcept;
crypt_bool crypt_release_context(crypt_prov context, crypt_dword flags) noexcept;

} // namespace textcrypt

#endif
