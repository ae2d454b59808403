// The pass-phrase cipher: RC4 in place under a key derived from the MD5 hash
// of a pass phrase, through the cryptography service (crypt_service.h).
#ifndef TEXTCRYPT_CIPHER_PASS_PHRASE_CIPHER_H
#define TEXTCRYPT_CIPHER_PASS_PHRASE_CIPHER_H

#include <cstdint>

#include "cipher/crypt_service.h"

namespace textcrypt {

// One run each: acquire a provider context (once more with CRYPT_NEWKEYSET if
// the first attempt fails), hash the bytes of the NUL-terminated `pass_phrase`
// (NUL not included; the empty pass phrase is hashed as zero bytes), derive an
// exportable RC4 key, apply the cipher once with Final set, then release what
// was obtained: hash, key, then context. Nothing outlives the run.
//
// `data` holds *size bytes and is processed in place; after true, *size is
// the count the service reports (RC4 keeps it). After false, neither `data`
// nor *size may be used. `room` is the number of bytes available at `data`.
// A pass phrase of 2^32 bytes or more is refused (false). Nothing is checked
// about the data: decrypting under a wrong pass phrase succeeds.
bool pass_phrase_encrypt(const char* pass_phrase, std::uint8_t* data, crypt_dword* size,
                         crypt_dword room) noexcept;
bool pass_phrase_decrypt(const char* pass_phrase, std::uint8_t* data, crypt_dword* size) noexcept;

} // namespace textcrypt

#endif
