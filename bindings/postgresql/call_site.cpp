#include "call_site.h"

#include <new>
#include <string>
#include <string_view>

#include "textcrypt.hpp"
#include "textcrypt_age.hpp"

struct textcrypt_site {
    ~textcrypt_site() { textcrypt::secure_clear(bytes); }

    textcrypt::key_cache slots[2];
    std::string bytes; // the last decrypted bytes, storage reused from row to row

    // The age recipients of reseal, and the text they were parsed from:
    // public keys, nothing to wipe. Nothing is held while `refusal` is set.
    std::string recipients_text;
    textcrypt::age_recipients recipients;
    std::string refusal;
    std::string file; // the last age file, no byte of its text in the clear
};

namespace {

// A server process runs one query at a time, in one thread.
std::size_t sites_alive = 0;

// The outcome of a failure of the library's.
textcrypt_outcome outcome_of(textcrypt::failure kind) noexcept
{
    using textcrypt::failure;
    switch (kind) {
    case failure::out_of_memory:
        return textcrypt_out_of_memory;
    case failure::too_long:
        return textcrypt_too_long;
    case failure::holds_zero_byte:
        return textcrypt_holds_zero_byte;
    case failure::does_not_decrypt:
    case failure::opens_under_several_keys: // no call here takes several keys
        return textcrypt_undecryptable;
    case failure::other:
        break;
    }
    return textcrypt_failed;
}

// The outcome of the exception in flight.
textcrypt_outcome outcome_of_exception() noexcept
{
    return outcome_of(textcrypt::current_failure());
}

} // namespace

extern "C" {

textcrypt_site* textcrypt_site_create(void)
{
    textcrypt_site* const site = new (std::nothrow) textcrypt_site;
    if (site != nullptr) ++sites_alive;
    return site;
}

void textcrypt_site_destroy(textcrypt_site* site)
{
    if (site != nullptr) --sites_alive;
    delete site;
}

size_t textcrypt_sites_alive(void) { return sites_alive; }

const char* textcrypt_outcome_message(textcrypt_outcome outcome)
{
    using textcrypt::failure;
    switch (outcome) {
    case textcrypt_done:
        break;
    case textcrypt_out_of_memory:
        return textcrypt::failure_message(failure::out_of_memory);
    case textcrypt_too_long:
        return textcrypt::failure_message(failure::too_long);
    case textcrypt_holds_zero_byte:
        return textcrypt::failure_message(failure::holds_zero_byte);
    case textcrypt_undecryptable:
        return textcrypt::failure_message(failure::does_not_decrypt);
    case textcrypt_wrong_key_size:
        static_assert(textcrypt::raw_key_size == 5, "the message names the size");
        return "must be 5 bytes";
    case textcrypt_refused_recipient: // its message is the site's: textcrypt_site_refusal
    case textcrypt_failed:
        break;
    }
    return textcrypt::failure_message(failure::other);
}

size_t textcrypt_max_form_size(void) { return textcrypt::pass_phrase_key::max_form_size; }

textcrypt_outcome textcrypt_site_set_key(textcrypt_site* site, int slot, const char* pass_phrase,
                                         size_t size)
{
    try {
        site->slots[slot].for_pass_phrase(std::string_view(pass_phrase, size));
    } catch (...) {
        return outcome_of_exception();
    }
    return textcrypt_done;
}

textcrypt_outcome textcrypt_site_set_raw_key(textcrypt_site* site, int slot, const char* raw_key,
                                             size_t size)
{
    try {
        // Of another size, this throws too, and the slot then holds no key.
        site->slots[slot].for_raw_key(std::string_view(raw_key, size));
    } catch (...) {
        return size == textcrypt::raw_key_size ? outcome_of_exception() : textcrypt_wrong_key_size;
    }
    return textcrypt_done;
}

size_t textcrypt_form_value_size(size_t text_size)
{
    try {
        return textcrypt_value_header_size + textcrypt::pass_phrase_key::form_length(text_size) + 1;
    } catch (...) {
        return 0;
    }
}

textcrypt_outcome textcrypt_site_encrypt(const textcrypt_site* site, int slot, const char* text,
                                         size_t text_size, char* value)
{
    const textcrypt::pass_phrase_key* const key = site->slots[slot].key();
    if (!key) return textcrypt_failed;
    try {
        key->encrypt(std::string_view(text, text_size), value + textcrypt_value_header_size);
    } catch (...) {
        return outcome_of_exception();
    }
    return textcrypt_done;
}

textcrypt_outcome textcrypt_site_decrypt(textcrypt_site* site, int slot, const char* form,
                                         size_t form_size, const char** text, size_t* text_size)
{
    const textcrypt::pass_phrase_key* const key = site->slots[slot].key();
    if (!key) return textcrypt_failed;
    try {
        textcrypt::text_or_failure<std::string_view> const decrypted =
            key->decrypt_text(std::string_view(form, form_size), site->bytes);
        if (!decrypted) return outcome_of(decrypted.kind());
        *text = decrypted->data();
        *text_size = decrypted->size();
    } catch (...) {
        return outcome_of_exception();
    }
    return textcrypt_done;
}

textcrypt_outcome textcrypt_site_set_recipients(textcrypt_site* site, const char* recipients,
                                                size_t size)
{
    std::string_view const text(recipients, size);
    if (site->refusal.empty() && !site->recipients.empty() && site->recipients_text == text)
        return textcrypt_done;
    try {
        site->recipients.clear();
        site->refusal.clear();
        try {
            site->recipients = textcrypt::parse_age_recipients(text);
        } catch (const textcrypt::age_recipient_error& e) {
            site->refusal = e.what();
            return textcrypt_refused_recipient;
        }
        site->recipients_text = text;
    } catch (...) {
        site->recipients.clear();
        return outcome_of_exception();
    }
    return textcrypt_done;
}

const char* textcrypt_site_refusal(const textcrypt_site* site) { return site->refusal.c_str(); }

textcrypt_outcome textcrypt_site_reseal(textcrypt_site* site, int slot, const char* form,
                                        size_t form_size, const char** file, size_t* file_size)
{
    const char* text;
    size_t text_size;
    textcrypt_outcome const decrypted =
        textcrypt_site_decrypt(site, slot, form, form_size, &text, &text_size);
    if (decrypted != textcrypt_done) return decrypted;
    try {
        textcrypt::age_seal(std::string_view(text, text_size), site->recipients, site->file);
    } catch (...) {
        return outcome_of_exception();
    }
    *file = site->file.data();
    *file_size = site->file.size();
    return textcrypt_done;
}

size_t textcrypt_pass_phrase_of_file(const char* contents, size_t size)
{
    return textcrypt::pass_phrase_of_file(std::string_view(contents, size)).size();
}

} // extern "C"
