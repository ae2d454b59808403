// Sealing texts as age files (age-encryption.org/v1, as c2sp.org/age defines
// it) for X25519 recipients: the way out of the ciphertext text form to a
// modern authenticated cipher. The machine that seals holds only the
// recipients' public keys (age1...); their owners open the files with age
// (`age -d -i key.txt file.age`) or any other implementation of the format.
//
// Part of the C++ interface (textcrypt.hpp), in the static library only, over
// libsodium (X25519, ChaCha20-Poly1305, HMAC-SHA-256 and its random bytes):
// link textcrypt::textcrypt_static, which brings libsodium along. The shared
// library and the DLL keep their two exports and need no libsodium.
//
// Every function here may run on any number of threads at once. Sizes count
// bytes. Every secret a seal works with (the file key, the ephemeral secret,
// the shared secret, the keys derived from them, a decrypted text) is wiped
// before the call returns or throws.
#ifndef TEXTCRYPT_AGE_HPP
#define TEXTCRYPT_AGE_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "textcrypt.hpp"

namespace textcrypt {

// An X25519 recipient: its 32-byte public key (RFC 7748), not a secret. Every
// age_recipient parse_age_recipient gives is one a file can be sealed for.
struct age_recipient {
    static constexpr std::size_t key_size = 32;
    std::array<std::uint8_t, key_size> public_key;

    friend bool operator==(const age_recipient&, const age_recipient&) = default;
};

using age_recipients = std::vector<age_recipient>;

// A recipient refused: its message says why and what is supported, and never
// quotes the recipient (a line of a recipients file might hold a secret key
// pasted by mistake). A std::invalid_argument, as the library's other
// refusals of an argument are, which current_failure counts as
// failure::other: a surface catches this first and shows what() as it is,
// the whole message, safe to show (no pass phrase, text or key in it).
class age_recipient_error : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// The recipient `text` spells: "age1" and the key in Bech32 (BIP 173, its
// checksum checked; all lower or all upper case), the human-readable part
// "age" and 32 bytes of data, none of the small-order points that would give
// every file the same key. Throws age_recipient_error for anything else: a
// wrong checksum, another human-readable part, another length, a key of
// another kind (an SSH key, a plugin's age1<name>1..., a secret key).
age_recipient parse_age_recipient(std::string_view text);

// The recipients of a recipients file, read as age reads one: one recipient a
// line; lines that are empty or start with "#" skipped; each line trimmed of
// the spaces, tabs and CR around it first (a file written on Windows reads the
// same). At least one. Throws age_recipient_error naming the first line
// refused (counted from 1) and why, or saying that the file holds no
// recipient. A single recipient is a recipients file of one line.
age_recipients parse_age_recipients(std::string_view file);

// The Bech32 spelling of `recipient`, lower case: what age-keygen prints.
std::string age_recipient_string(const age_recipient& recipient);

// Bytes of the age file age_seal makes of a text of `text_size` bytes for
// `recipient_count` recipients: the header (the version line, a stanza of 98
// bytes per recipient, the MAC line) and the payload (a 16-byte nonce, then
// the text in chunks of 64 KiB, each with its 16-byte tag; an empty text is
// one empty chunk). Throws std::length_error when that exceeds what a
// std::string holds.
std::size_t age_sealed_size(std::size_t text_size, std::size_t recipient_count);

// The age file of `text` (its bytes as they are, NULs included) for every one
// of `recipients`: a new random 16-byte file key wrapped for each (X25519 with
// a new ephemeral key, HKDF-SHA-256, ChaCha20-Poly1305), the header's
// HMAC-SHA-256, and the text encrypted with ChaCha20-Poly1305 in age's STREAM
// chunks. Binary, age_sealed_size(text.size(), recipients.size()) bytes; no
// two calls give the same file. Throws std::invalid_argument for no
// recipients, std::bad_alloc, std::length_error as age_sealed_size, and
// std::runtime_error if libsodium cannot start (no source of random bytes).
std::string age_seal(std::string_view text, const age_recipients& recipients);

// The same into `file`, whose content is replaced; `text` must not view it.
// The file holds no byte of the text in the clear, so its storage needs no
// wipe; reused, it allocates only to grow.
void age_seal(std::string_view text, const age_recipients& recipients, std::string& file);

// The text `form` holds under `key` (pass_phrase_key::decrypt_text, `lenient`
// as there) sealed for `recipients`; none where decrypt_text finds no text
// (failure::does_not_decrypt). The decrypted bytes are wiped. Throws as
// decrypt_text and age_seal do.
std::optional<std::string> age_reseal(const pass_phrase_key& key, std::string_view form,
                                      const age_recipients& recipients, bool lenient = false);

// Standard Base64 (RFC 4648, section 4, "=" padding) of `bytes` on one line:
// no line break anywhere and none at the end. How a batch carries an age
// file in a CSV field, on a line or in a NUL-terminated record.
std::string base64_line(std::string_view bytes);

// age's ASCII armor of the age file `file`: "-----BEGIN AGE ENCRYPTED
// FILE-----", its standard padded Base64 in lines of 64 characters (the last
// one shorter, or full), "-----END AGE ENCRYPTED FILE-----", each line ended
// by LF (RFC 7468's strict form, which age reads and writes).
std::string age_armor(std::string_view file);

} // namespace textcrypt

#endif
