#include "record_cipher.h"

#include <algorithm>

#include "textcrypt.hpp"

namespace textcrypt::cli {
namespace {

bool holds(std::string_view bytes, char c) noexcept
{
    return bytes.find(c) != std::string_view::npos;
}

} // namespace

bool is_decryption_failure(record_status status) noexcept
{
    return status == record_status::form_holds_nul || status == record_status::undecryptable;
}

std::string describe(record_status status)
{
    switch (status) {
    case record_status::done: // not a failure: never described
        break;
    case record_status::text_holds_nul:
        return "the text holds a NUL byte";
    case record_status::form_holds_nul:
    case record_status::undecryptable:
        return failure_message(failure::does_not_decrypt);
    case record_status::text_holds_line_break:
        return "the text holds a line break (a LF, or a CR at its end), which one line "
               "cannot hold (use -0 or --csv)";
    case record_status::missing_column:
        return "the record has no such column";
    case record_status::too_long:
        return std::string("the record is ") + failure_message(failure::too_long);
    }
    return "failed";
}

const char* nul_hint(record_status status) noexcept
{
    bool const nul =
        status == record_status::text_holds_nul || status == record_status::form_holds_nul;
    return nul ? " (NUL-separated records need -0)" : "";
}

bool fits_on_one_line(std::string_view text) noexcept
{
    return !holds(text, '\n') && (text.empty() || text.back() != '\r');
}

record_cipher::record_cipher(operation op, const pass_phrase_key& key,
                             const pass_phrase_key* new_key, record_rules rules)
    : op_(op), key_(key), new_key_(new_key), rules_(rules)
{
}

record_cipher::record_cipher(const pass_phrase_key& key, const age_recipients& recipients,
                             record_rules rules)
    : op_(operation::reseal), key_(key), new_key_(nullptr), recipients_(&recipients), rules_(rules)
{
}

record_status record_cipher::decrypt(std::string_view form, std::string& bytes,
                                     std::string_view& text) const
{
    text_or_failure<std::string_view> const decrypted =
        key_.decrypt_text(form, bytes, rules_.lenient);
    if (decrypted) {
        text = *decrypted;
        return record_status::done;
    }
    switch (decrypted.kind()) {
    case failure::too_long:
        return record_status::too_long;
    case failure::holds_zero_byte:
        return record_status::form_holds_nul;
    case failure::out_of_memory: // thrown, never given
    case failure::does_not_decrypt:
    case failure::other:
        break;
    }
    return record_status::undecryptable;
}

void record_cipher::encrypt(const pass_phrase_key& key, std::string_view text,
                            std::string& out) const
{
    key.encrypt(text, out);
    if (rules_.forms_on_one_line && out.size() > form_line_length)
        out.erase(
            std::remove_if(out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }),
            out.end());
}

void record_cipher::seal(std::string_view text, std::string& out) const
{
    switch (rules_.sealed) {
    case sealed_form::binary:
        age_seal(text, *recipients_, out);
        return;
    case sealed_form::armor:
        out = age_armor(age_seal(text, *recipients_));
        return;
    case sealed_form::base64_line:
        out = base64_line(age_seal(text, *recipients_));
        return;
    }
}

record_status record_cipher::apply(std::string_view in, std::string& out,
                                   std::string& scratch) const
{
    out.clear();
    if (passed_through(in)) return record_status::done;
    if (op_ == operation::encrypt) {
        if (in.size() > pass_phrase_key::max_text_size) return record_status::too_long;
        if (holds(in, '\0')) return record_status::text_holds_nul;
        if (rules_.texts_on_one_line && !fits_on_one_line(in))
            return record_status::text_holds_line_break;
        encrypt(key_, in, out);
        return record_status::done;
    }
    std::string_view text;
    record_status const status = decrypt(in, scratch, text);
    if (status != record_status::done) return status;
    if (op_ == operation::rekey) {
        // A decrypted text holds no NUL, so it can always be encrypted again.
        encrypt(*new_key_, text, out);
        return record_status::done;
    }
    if (op_ == operation::reseal) {
        // An age file in Base64 fits any framing, whatever the text holds.
        seal(text, out);
        return record_status::done;
    }
    if (rules_.texts_on_one_line && !fits_on_one_line(text))
        return record_status::text_holds_line_break;
    reserve_wiped(out, text.size());
    out.assign(text);
    return record_status::done;
}

} // namespace textcrypt::cli
