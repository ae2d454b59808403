// age files (c2sp.org/age, age-encryption.org/v1) for X25519 recipients.
#include <sodium.h>

#include <algorithm>

#include "age/hkdf.h"
#include "age/random.h"
#include "textcrypt_age.hpp"

namespace textcrypt {
namespace {

// c2sp.org/age: the version line, the stanza's type and HKDF info, the MAC
// line's mark, the HKDF infos of the header's MAC key and the payload key.
constexpr std::string_view version_line = "age-encryption.org/v1\n";
constexpr std::string_view stanza_start = "-> X25519 ";
constexpr std::string_view x25519_info = "age-encryption.org/v1/X25519";
constexpr std::string_view mac_mark = "---";
constexpr std::string_view header_info = "header";
constexpr std::string_view payload_info = "payload";

constexpr std::size_t file_key_size = 16;
constexpr std::size_t x25519_size = 32;
constexpr std::size_t key_size = 32; // every HKDF output of the format
constexpr std::size_t tag_size = crypto_aead_chacha20poly1305_ietf_ABYTES;
constexpr std::size_t wrapped_key_size = file_key_size + tag_size;
constexpr std::size_t payload_nonce_size = 16;
constexpr std::size_t chunk_size = 64 * 1024;

// Unpadded Base64 of 32 bytes: 43 characters, one line of a stanza's body
// (shorter than 64 columns, so it is also the body's last line).
constexpr std::size_t b64_32 = 43;
constexpr std::size_t stanza_size = stanza_start.size() + b64_32 + 1 + b64_32 + 1;
constexpr std::size_t mac_line_size = mac_mark.size() + 1 + b64_32 + 1;
static_assert(stanza_size == 98);
static_assert(wrapped_key_size == x25519_size); // a stanza's body: one line of 43

// Appends the unpadded Base64 of 32 bytes (an ephemeral share, a wrapped
// file key, a MAC).
void put_base64_32(std::string& out, const std::uint8_t* bytes)
{
    std::string const padded = base64_line(age::bytes_view(bytes, x25519_size));
    out.append(padded, 0, b64_32);
}

// The secrets of one seal, wiped however it ends.
struct seal_secrets {
    std::uint8_t file_key[file_key_size];
    std::uint8_t ephemeral_secret[x25519_size];
    std::uint8_t shared_secret[x25519_size];
    std::uint8_t key[key_size]; // the wrap key, the MAC key, the payload key in turn
    crypto_auth_hmacsha256_state mac;

    seal_secrets() = default;
    seal_secrets(const seal_secrets&) = delete;
    seal_secrets& operator=(const seal_secrets&) = delete;
    ~seal_secrets() { secure_wipe(this, sizeof *this); }
};

void append_stanza(std::string& file, const age_recipient& recipient, seal_secrets& s)
{
    std::uint8_t share[x25519_size];
    age::random_bytes(s.ephemeral_secret, sizeof s.ephemeral_secret);
    crypto_scalarmult_base(share, s.ephemeral_secret);
    // parse_age_recipient refuses the points of small order, for which alone
    // this fails.
    if (crypto_scalarmult(s.shared_secret, s.ephemeral_secret, recipient.public_key.data()) != 0)
        throw std::invalid_argument("an X25519 recipient of small order");

    std::uint8_t salt[2 * x25519_size];
    std::copy_n(share, x25519_size, salt);
    std::copy_n(recipient.public_key.data(), x25519_size, salt + x25519_size);
    age::hkdf_sha256(age::bytes_view(salt, sizeof salt),
                     age::bytes_view(s.shared_secret, sizeof s.shared_secret), x25519_info, s.key,
                     sizeof s.key);

    std::uint8_t wrapped[wrapped_key_size];
    std::uint8_t const zero_nonce[crypto_aead_chacha20poly1305_ietf_NPUBBYTES] = {};
    crypto_aead_chacha20poly1305_ietf_encrypt(wrapped, nullptr, s.file_key, sizeof s.file_key,
                                              nullptr, 0, nullptr, zero_nonce, s.key);

    file.append(stanza_start);
    put_base64_32(file, share);
    file.push_back('\n');
    put_base64_32(file, wrapped);
    file.push_back('\n');
}

void append_payload(std::string& file, std::string_view text, seal_secrets& s)
{
    std::uint8_t nonce[payload_nonce_size];
    age::random_bytes(nonce, sizeof nonce);
    file.append(reinterpret_cast<const char*>(nonce), sizeof nonce);
    age::hkdf_sha256(age::bytes_view(nonce, sizeof nonce),
                     age::bytes_view(s.file_key, sizeof s.file_key), payload_info, s.key,
                     sizeof s.key);

    // STREAM: chunk i under the nonce of i as 11 big-endian bytes and a last
    // byte of 1 for the final chunk, 0 before it. An empty text is one empty
    // final chunk; a text of whole chunks ends with a full one.
    std::size_t const chunks = text.empty() ? 1 : (text.size() + chunk_size - 1) / chunk_size;
    std::size_t at = file.size();
    file.resize(at + text.size() + chunks * tag_size);
    auto* out = reinterpret_cast<unsigned char*>(file.data());
    for (std::size_t i = 0; i < chunks; ++i) {
        std::uint8_t chunk_nonce[crypto_aead_chacha20poly1305_ietf_NPUBBYTES] = {};
        for (std::size_t b = 0, n = i; b < 8; ++b, n >>= 8)
            chunk_nonce[10 - b] = static_cast<std::uint8_t>(n & 0xff);
        chunk_nonce[11] = static_cast<std::uint8_t>(i + 1 == chunks ? 1 : 0);
        std::string_view const chunk = text.substr(i * chunk_size, chunk_size);
        crypto_aead_chacha20poly1305_ietf_encrypt(out + at, nullptr, age::bytes_of(chunk),
                                                  chunk.size(), nullptr, 0, nullptr, chunk_nonce,
                                                  s.key);
        at += chunk.size() + tag_size;
    }
}

} // namespace

std::size_t age_sealed_size(std::size_t text_size, std::size_t recipient_count)
{
    std::size_t const most = std::string().max_size();
    std::size_t const fixed = version_line.size() + mac_line_size + payload_nonce_size;
    std::size_t const chunks = text_size == 0 ? 1 : (text_size - 1) / chunk_size + 1;
    if (recipient_count > (most - fixed) / stanza_size) throw std::length_error("age file");
    std::size_t const header = fixed + recipient_count * stanza_size;
    std::size_t const tags = chunks * tag_size; // at most 2^52: no overflow
    if (tags > most - header || text_size > most - header - tags)
        throw std::length_error("age file");
    return header + text_size + tags;
}

void age_seal(std::string_view text, const age_recipients& recipients, std::string& file)
{
    if (recipients.empty()) throw std::invalid_argument("an age file needs a recipient");
    std::size_t const size = age_sealed_size(text.size(), recipients.size());
    age::start_sodium();
    file.clear();
    file.reserve(size);

    seal_secrets s;
    age::random_bytes(s.file_key, sizeof s.file_key);

    file.append(version_line);
    for (const age_recipient& recipient : recipients) append_stanza(file, recipient, s);
    file.append(mac_mark);

    // The MAC covers the header up to and including "---", not the space
    // after it.
    age::hkdf_sha256({}, age::bytes_view(s.file_key, sizeof s.file_key), header_info, s.key,
                     sizeof s.key);
    std::uint8_t mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_init(&s.mac, s.key, sizeof s.key);
    crypto_auth_hmacsha256_update(&s.mac, age::bytes_of(file), file.size());
    crypto_auth_hmacsha256_final(&s.mac, mac);
    file.push_back(' ');
    put_base64_32(file, mac);
    file.push_back('\n');

    append_payload(file, text, s);
}

std::string age_seal(std::string_view text, const age_recipients& recipients)
{
    std::string file;
    age_seal(text, recipients, file);
    return file;
}

std::optional<std::string> age_reseal(const pass_phrase_key& key, std::string_view form,
                                      const age_recipients& recipients, bool lenient)
{
    if (recipients.empty()) throw std::invalid_argument("an age file needs a recipient");
    wiped_string bytes;
    auto const text = key.decrypt_text(form, bytes.bytes, lenient);
    if (!text) return std::nullopt;
    return age_seal(*text, recipients);
}

} // namespace textcrypt
