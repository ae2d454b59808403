// What the tool does to one record: encrypt a text, decrypt a ciphertext text
// form, or decrypt it and encrypt the text again under a new pass phrase.
#ifndef TEXTCRYPT_CLI_RECORD_CIPHER_H
#define TEXTCRYPT_CLI_RECORD_CIPHER_H

#include <string>
#include <string_view>

#include "textcrypt.hpp"

namespace textcrypt::cli {

enum class operation { encrypt, decrypt, rekey };

// How one record came out. Everything but `done` is a failed record.
enum class record_status {
    done,
    text_holds_nul,        // a text to encrypt holds a NUL byte
    form_holds_nul,        // a form to decrypt holds a NUL byte: damaged
    undecryptable,         // decrypted bytes are not one text and its terminator
    text_holds_line_break, // a decrypted text that one line cannot hold
    missing_column,        // a CSV record without the chosen column
    too_long,              // a text or form longer than the library takes
};

// Whether a failed record counts as one that could not be decrypted (exit
// status 3) rather than one that failed otherwise (1).
bool is_decryption_failure(record_status status) noexcept;

// The message for a failed record, without the record's number.
const char* describe(record_status status) noexcept;

struct record_rules {
    // Forms are written without their CR LF line breaks (one form, one line).
    bool forms_on_one_line = false;
    // Decrypted texts holding CR or LF are failed records (one text, one line).
    bool texts_on_one_line = false;
    // Decrypted bytes that are not a terminated text are written up to their
    // first zero byte, as crypto_to_text gives them, instead of failing.
    bool lenient = false;
};

// Holds references to the keys, which must outlive it. Const and shared by any
// number of threads; each thread brings its own scratch string.
class record_cipher {
  public:
    record_cipher(operation op, const pass_phrase_key& key, const pass_phrase_key* new_key,
                  record_rules rules);

    // Replaces `out` with the result for record `in`. `scratch` is working
    // storage, reused from call to call (it holds decrypted bytes afterwards:
    // wipe it when done). On failure `out` is left empty.
    record_status apply(std::string_view in, std::string& out, std::string& scratch) const;

  private:
    record_status decrypt(std::string_view form, std::string& bytes, std::string_view& text) const;
    void encrypt(const pass_phrase_key& key, std::string_view text, std::string& out) const;

    operation op_;
    const pass_phrase_key& key_;
    const pass_phrase_key* new_key_;
    record_rules rules_;
};

} // namespace textcrypt::cli

#endif
