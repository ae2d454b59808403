#include <cstring>

#include "cipher/pass_phrase_cipher.h"
#include "encoding/base64.h"
#include "exports/capacity.h"
#include "exports/export_call.h"
#include "textcrypt.h"

extern "C" char* TEXTCRYPT_CALL text_to_crypto(const char* pass_phrase, const char* text,
                                               char* buffer)
{
    using namespace textcrypt;
    return run_export(pass_phrase, text, buffer, [&](std::size_t length, scratch_block& cipher) {
        // The text's NUL is encrypted with it.
        std::size_t const plain_size = length + 1;
        std::memcpy(cipher.data(), text, plain_size);
        cipher.written_up_to(plain_size);
        auto size = static_cast<crypt_dword>(plain_size);
        if (!pass_phrase_encrypt(pass_phrase, cipher.data(), &size,
                                 static_cast<crypt_dword>(cipher.size())) ||
            size > cipher.size())
            return false;
        cipher.written_up_to(size);

        // The form goes straight into the caller's buffer once it is known to
        // fit: the text and the pass phrase have been read by now (the buffer
        // may be either of them), the encoder cannot fail, and it writes
        // nothing behind the form's NUL, so the buffer ends as a copy from a
        // scratch block would leave it, without a second block of the form's
        // size.
        auto const count = static_cast<std::int32_t>(size);
        if (!fits_under_capacity(buffer, base64_encoded_length(count))) return false;
        base64_encode(count, cipher.data(), buffer);
        return true;
    });
}
