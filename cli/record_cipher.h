// What the tool does to one record: encrypt a text, decrypt a ciphertext text
// form, decrypt it and encrypt the text again under a new pass phrase, or
// decrypt it and seal the text as an age file for X25519 recipients.
#ifndef TEXTCRYPT_CLI_RECORD_CIPHER_H
#define TEXTCRYPT_CLI_RECORD_CIPHER_H

#include <string>
#include <string_view>

#include "textcrypt.hpp"
#include "textcrypt_age.hpp"

namespace textcrypt::cli {

enum class operation { encrypt, decrypt, rekey, reseal };

// How reseal writes an age file: as it is (one record), in age's armor (one
// record, -a), or in Base64 on one line (a record of -0, --lines or --csv).
enum class sealed_form { binary, armor, base64_line };

// How one record came out. Everything but `done` is a failed record.
enum class record_status {
    done,
    text_holds_nul,        // a text to encrypt holds a NUL byte
    form_holds_nul,        // a form to decrypt holds a NUL byte: damaged
    undecryptable,         // decrypted bytes are not one text and its terminator
    text_holds_line_break, // a text, to encrypt or decrypted, that one line cannot hold
    missing_column,        // a CSV record without a chosen column
    too_long,              // a text or form longer than the library takes
};

// Whether a failed record counts as one that could not be decrypted (exit
// status 3) rather than one that failed otherwise (1).
bool is_decryption_failure(record_status status) noexcept;

// The message for a failed record, without the record's number or a hint on
// the framing (see nul_hint).
std::string describe(record_status status);

// The hint for a failed record whose input may be records separated by NUL
// bytes (a NUL in a text or a form), appended to describe() where -0 would
// help; empty for other statuses.
const char* nul_hint(record_status status) noexcept;

// Whether `text` can be written as one line and read back as it was: it holds
// no LF and does not end in a CR (which a reader takes for a CR LF ending).
bool fits_on_one_line(std::string_view text) noexcept;

struct record_rules {
    // Forms are written without their CR LF line breaks (one form, one line).
    bool forms_on_one_line = false;
    // Texts that fits_on_one_line refuses are failed records, both the texts
    // to encrypt and the decrypted ones, so that every line encrypted comes
    // back as the same line.
    bool texts_on_one_line = false;
    // Decrypted bytes that are not a terminated text are written up to their
    // first zero byte, as crypto_to_text gives them, instead of failing.
    bool lenient = false;
    // An empty record is written back empty by every operation.
    bool keep_empty = false;
    // reseal: how the age file is written.
    sealed_form sealed = sealed_form::binary;
};

// Holds references to the keys, which must outlive it. Const and shared by any
// number of threads; each thread brings its own scratch string.
class record_cipher {
  public:
    record_cipher(operation op, const pass_phrase_key& key, const pass_phrase_key* new_key,
                  record_rules rules);

    // reseal: the age file of each text for `recipients` (at least one),
    // which must outlive the cipher.
    record_cipher(const pass_phrase_key& key, const age_recipients& recipients, record_rules rules);

    // Replaces `out` with the result for record `in`. `scratch` is working
    // storage, reused from call to call (it holds decrypted bytes afterwards:
    // wipe it when done). Every input the keys would refuse comes back as a
    // status: a text checked here first, a form by the kind of failure
    // decrypt_text gives; nothing is thrown but std::bad_alloc and
    // std::length_error (a record of 2 GiB). On failure `out` is left empty.
    record_status apply(std::string_view in, std::string& out, std::string& scratch) const;

    // Whether the record `in` came out as it went in, so that a framing can
    // copy its input bytes (a CSV field's quotes included) instead of writing
    // `out`: an empty record kept empty.
    bool passed_through(std::string_view in) const noexcept
    {
        return rules_.keep_empty && in.empty();
    }

    // Whether a failed record is to be written as it was read rather than as
    // an empty record when the run goes on: under rekey, so that a form that
    // does not decrypt (one under the new pass phrase already) is not lost.
    bool keeps_failed_records() const noexcept { return op_ == operation::rekey; }

    // Whether one record's result is written as it is, with no line break
    // added: an age file, binary or armored (which ends its own lines).
    bool writes_whole_file() const noexcept { return op_ == operation::reseal; }

  private:
    record_status decrypt(std::string_view form, std::string& bytes, std::string_view& text) const;
    void encrypt(const pass_phrase_key& key, std::string_view text, std::string& out) const;
    void seal(std::string_view text, std::string& out) const;

    operation op_;
    const pass_phrase_key& key_;
    const pass_phrase_key* new_key_;
    const age_recipients* recipients_ = nullptr;
    record_rules rules_;
};

} // namespace textcrypt::cli

#endif
