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

    char* form = nullptr;
    std::size_t form_length = 0;
    std::size_t form_size = 0;
    if (encrypted && scratch_size(size, &form_size))
        form = static_cast<char*>(scratch_allocate(form_size));
    if (form != nullptr) {
        base64_encode(static_cast<std::int32_t>(size), cipher, form);
        form_length = base64_encoded_length(static_cast<std::int32_t>(size));
        copy_under_capacity(buffer, form, form_length);
    } else {
        report_failure(buffer);
    }

    scratch_free(cipher, encrypted && size > plain_size ? size : plain_size);
    scratch_free(form, form_length + 1);
    return buffer;
}
