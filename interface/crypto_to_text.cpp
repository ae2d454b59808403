#include <cstring>

#include "cipher/pass_phrase_cipher.h"
#include "encoding/base64.h"
#include "interface/capacity.h"
#include "interface/scratch.h"
#include "textcrypt.h"

extern "C" char* TEXTCRYPT_CALL crypto_to_text(const char* pass_phrase, const char* crypto,
                                               char* buffer)
{
    using namespace textcrypt;
    if (buffer == nullptr) return nullptr;
    if (pass_phrase == nullptr || crypto == nullptr) {
        report_failure(buffer);
        return buffer;
    }

    std::size_t const length = std::strlen(crypto);
    std::size_t scratch_bytes = 0;
    auto* const scratch = scratch_size(length, &scratch_bytes)
                              ? static_cast<std::uint8_t*>(scratch_allocate(scratch_bytes))
                              : nullptr;
    if (scratch == nullptr) {
        report_failure(buffer);
        return buffer;
    }

    // Decoding never fails: malformed text gives fewer bytes, or none, and
    // those are decrypted like any others.
    std::int32_t const decoded = base64_decode(crypto, length, scratch);
    auto size = static_cast<crypt_dword>(decoded);
    // The result is the count decryption reports, the text's own NUL included;
    // a count beyond the bytes it was given would copy what it never wrote.
    if (pass_phrase_decrypt(pass_phrase, scratch, &size) &&
        size <= static_cast<crypt_dword>(decoded)) {
        copy_under_capacity(buffer, scratch, size);
    } else {
        report_failure(buffer);
    }

    scratch_free(scratch, static_cast<std::size_t>(decoded) + 1);
    return buffer;
}
