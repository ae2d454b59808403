// Recipients: age1... keys and recipients files.
#include <sodium.h>

#include <string>

#include "age/bech32.h"
#include "age/random.h"
#include "textcrypt_age.hpp"

namespace textcrypt {
namespace {

constexpr std::string_view x25519_hrp = "age";
constexpr std::string_view supported =
    "only X25519 recipients (age1..., as age-keygen prints them) "
    "are supported";

[[noreturn]] void refuse(std::string_view why)
{
    std::string message(why);
    message += "; ";
    message += supported;
    throw age_recipient_error(message);
}

bool starts_with_lower(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// The refusal of a string that is no age1... X25519 key, by what it looks like.
[[noreturn]] void refuse_kind(std::string_view text, const age::bech32_decoded& decoded)
{
    if (text.starts_with("ssh-") || text.starts_with("ecdsa-") || text.starts_with("sk-"))
        refuse("an SSH public key is not an age recipient here");
    if (starts_with_lower(text, "age-secret-key-"))
        throw age_recipient_error("a secret key (an identity), not a recipient: give its public "
                                  "key, which age-keygen -y prints");
    if (decoded.hrp.starts_with("age1"))
        refuse("a plugin's or another kind's recipient (age1<name>1...) is not supported");
    if (decoded.status == age::bech32_status::malformed && starts_with_lower(text, "age1"))
        refuse("the recipient is not valid Bech32 (a character outside its alphabet, mixed case "
               "or too short)");
    if (decoded.hrp == x25519_hrp) {
        if (decoded.status == age::bech32_status::bad_checksum)
            refuse("the recipient's checksum does not match (a character mistyped or lost?)");
        refuse("the recipient's data is not a key's (bad padding)");
    }
    refuse("not an age recipient");
}

// X25519 of a fixed scalar and `key` is all zero exactly for the points of
// small order (every clamped scalar is a multiple of the cofactor 8), for
// which libsodium's crypto_scalarmult fails: a file sealed for one would be
// open to anyone.
bool small_order(const age_recipient& recipient)
{
    unsigned char scalar[crypto_scalarmult_SCALARBYTES] = {1};
    unsigned char out[crypto_scalarmult_BYTES];
    return crypto_scalarmult(out, scalar, recipient.public_key.data()) != 0;
}

constexpr std::string_view blanks = " \t\r";

std::string_view trimmed(std::string_view line)
{
    std::size_t const first = line.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return line.substr(first, line.find_last_not_of(blanks) - first + 1);
}

} // namespace

age_recipient parse_age_recipient(std::string_view text)
{
    age::bech32_decoded const decoded = age::bech32_decode(text);
    if (decoded.status != age::bech32_status::ok || decoded.hrp != x25519_hrp)
        refuse_kind(text, decoded);
    if (decoded.data.size() != age_recipient::key_size)
        refuse("the recipient holds " + std::to_string(decoded.data.size()) +
               " bytes where an X25519 key has 32");

    age_recipient recipient;
    std::copy(decoded.data.begin(), decoded.data.end(), recipient.public_key.begin());
    age::start_sodium();
    if (small_order(recipient))
        throw age_recipient_error("the recipient is a point of small order, which would let "
                                  "anyone open the file");
    return recipient;
}

age_recipients parse_age_recipients(std::string_view file)
{
    age_recipients recipients;
    std::size_t line_number = 0;
    while (!file.empty()) {
        ++line_number;
        std::size_t const end = file.find('\n');
        std::string_view const line = trimmed(file.substr(0, end));
        file.remove_prefix(end == std::string_view::npos ? file.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        try {
            recipients.push_back(parse_age_recipient(line));
        } catch (const age_recipient_error& e) {
            throw age_recipient_error("line " + std::to_string(line_number) + ": " + e.what());
        }
    }
    if (recipients.empty()) throw age_recipient_error("no recipient (age1...) in it");
    return recipients;
}

std::string age_recipient_string(const age_recipient& recipient)
{
    return age::bech32_encode(x25519_hrp,
                              {recipient.public_key.begin(), recipient.public_key.end()});
}

} // namespace textcrypt
