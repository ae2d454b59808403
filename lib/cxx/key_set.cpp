#include <stdexcept>
#include <utility>

#include "textcrypt.hpp"

namespace textcrypt {

key_set::key_set(std::vector<pass_phrase_key> keys) : keys_(std::move(keys))
{
    if (keys_.empty()) throw std::invalid_argument("textcrypt: a key set needs a key");
}

text_or_failure<std::string_view> key_set::decrypt_text(std::string_view form, std::string& bytes,
                                                        bool lenient) const
{
    if (keys_.size() == 1) return keys_.front().decrypt_text(form, bytes, lenient);
    if (lenient)
        throw std::invalid_argument("textcrypt: a form under one of several keys is never read "
                                    "leniently");
    std::size_t opener = keys_.size(), openers = 0;
    for (std::size_t k = 0; k < keys_.size(); ++k) {
        text_or_failure<std::string_view> const text = keys_[k].decrypt_text(form, bytes);
        if (!text) {
            // Too long, or holding a NUL: so under every key.
            if (text.kind() != failure::does_not_decrypt) return text;
            continue;
        }
        opener = k;
        if (++openers > 1) return failure::opens_under_several_keys;
    }
    if (openers == 0) return failure::does_not_decrypt;
    // `bytes` holds what the last key tried gave.
    if (opener == keys_.size() - 1) return terminated_text(bytes);
    return keys_[opener].decrypt_text(form, bytes);
}

} // namespace textcrypt
