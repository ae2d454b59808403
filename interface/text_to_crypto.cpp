#include <cstring>

#include "cipher/pass_phrase_cipher.h"
#include "encoding/base64.h"
#include "interface/capacity.h"
#include "interface/scratch.h"
#include "textcrypt.h"

extern "C" char* TEXTCRYPT_CALL text_to_crypto(const char* pass_phrase, const char* text,
                                               char* buffer)
{
    using namespace textcrypt;
    if (buffer == nullptr) return nullptr;
    if (pass_phrase == nullptr || text == nullptr) {
        report_failure(buffer);
        return buffer;
    }

    std::size_t const text_length = std::strlen(text);
    std::size_t cipher_size = 0;
    auto* const cipher = scratch_size(text_length, &cipher_size)
                             ? static_cast<std::uint8_t*>(scratch_allocate(cipher_size))
                             : nullptr;
    if (cipher == nullptr) {
        report_failure(buffer);
        return buffer;
    }

    // The text's NUL is encrypted with it.
    std::size_t const plain_size = text_length + 1;
    std::memcpy(cipher, text, plain_size);
    auto size = static_cast<crypt_dword>(plain_size);
    bool const encrypted =
        pass_phrase_encrypt(pass_phrase, cipher, &size, static_cast<crypt_dword>(cipher_size)) &&
        size <= cipher_size;

    // The form goes straight into the caller's buffer once it is known to fit:
    // the text and the pass phrase have been read by now (the buffer may be
    // either of them), the encoder cannot fail, and it writes nothing behind
    // the form's NUL, so the buffer ends as a copy from a scratch block would
    // leave it, without a second block of the form's size.
    if (encrypted) {
        auto const count = static_cast<std::int32_t>(size);
        if (fits_under_capacity(buffer, base64_encoded_length(count)))
            base64_encode(count, cipher, buffer);
        else
            report_failure(buffer);
    } else {
        report_failure(buffer);
    }

    scratch_free(cipher, encrypted && size > plain_size ? size : plain_size);
    return buffer;
}
