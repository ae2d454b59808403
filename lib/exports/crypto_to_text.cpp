#include "cipher/pass_phrase_cipher.h"
#include "encoding/base64.h"
#include "exports/capacity.h"
#include "exports/export_call.h"
#include "textcrypt.h"

extern "C" char* TEXTCRYPT_CALL crypto_to_text(const char* pass_phrase, const char* crypto,
                                               char* buffer)
{
    using namespace textcrypt;
    return run_export(pass_phrase, crypto, buffer, [&](std::size_t length, scratch_block& scratch) {
        // Decoding never fails: malformed text gives fewer bytes, or none, and
        // those are decrypted like any others.
        std::int32_t const decoded = base64_decode(crypto, length, scratch.data());
        scratch.written_up_to(static_cast<std::size_t>(decoded) + 1); // and a NUL
        auto size = static_cast<crypt_dword>(decoded);
        // The result is the count decryption reports, the text's own NUL
        // included; a count beyond the bytes it was given would copy what it
        // never wrote.
        if (!pass_phrase_decrypt(pass_phrase, scratch.data(), &size) ||
            size > static_cast<crypt_dword>(decoded))
            return false;
        copy_under_capacity(buffer, scratch.data(), size);
        return true;
    });
}
