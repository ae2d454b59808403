// The work of Key.encrypt_many and Key.decrypt_many, in plain C++: it runs
// with the GIL released, over items that stay unchanged while it runs.
#ifndef TEXTCRYPT_PYTHON_BATCH_H
#define TEXTCRYPT_PYTHON_BATCH_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "textcrypt.hpp"

namespace textcrypt::python {

// Forms back to back, each followed by a NUL: form i is
// bytes[offsets[i] .. offsets[i + 1] - 1).
struct packed_forms {
    std::string bytes;
    std::vector<std::size_t> offsets;

    std::string_view form(std::size_t i) const noexcept
    {
        return std::string_view(bytes).substr(offsets[i], offsets[i + 1] - offsets[i] - 1);
    }
};

// The forms of `texts` under `key`. The texts hold no NUL.
packed_forms encrypt_all(const pass_phrase_key& key, const std::vector<std::string_view>& texts,
                         unsigned jobs);

// What decrypt_all made of each form: text i is texts[offsets[i] ..
// offsets[i] + lengths[i]) unless failed[i]. The texts are wiped when it goes.
struct decrypted {
    std::string texts;
    std::vector<std::size_t> offsets;
    std::vector<std::size_t> lengths;
    std::vector<std::uint8_t> failed;

    decrypted() = default;
    decrypted(decrypted&&) = default;
    decrypted& operator=(decrypted&&) = default;
    ~decrypted();

    std::string_view text(std::size_t i) const noexcept
    {
        return std::string_view(texts).substr(offsets[i], lengths[i]);
    }
};

// Decrypts every form under `key`. A form gives a text by decrypted_text's
// rule; a form holding a NUL never does.
decrypted decrypt_all(const pass_phrase_key& key, const std::vector<std::string_view>& forms,
                      bool lenient, unsigned jobs);

// The text in decrypted `bytes`, by the tool's rule: the bytes must be one
// text and its NUL (is_terminated_text), or, if `lenient`, the text is the
// bytes up to their first zero byte (leading_text), as crypto_to_text gives
// it. False if there is none.
bool decrypted_text(std::string_view bytes, bool lenient, std::string_view& text) noexcept;

// The number of jobs that `jobs = None` means: one per processor.
unsigned default_jobs() noexcept;

} // namespace textcrypt::python

#endif
