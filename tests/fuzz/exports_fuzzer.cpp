// Both exports on arbitrary pass phrases, inputs and caller's buffers. The
// fuzz input is split into a pass phrase, an input string (a text to encrypt
// and a form to decrypt), the fill byte of the caller's string and its length
// near the result's, so that too short, exact and roomy buffers all come up.
// Checked on every call: the result is exactly what the C++ interface gives;
// it is written, with its NUL, only if both fit within the caller's string,
// and otherwise only byte 0 changes; nothing behind the string's own NUL is
// touched (guard bytes, then the end of a heap block AddressSanitizer
// watches), also when the buffer is the input string itself. With room
// enough, a text comes back from its form.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "textcrypt.h"
#include "textcrypt.hpp"

namespace {

constexpr std::size_t guard_size = 16;
constexpr char guard = '\x5A';

void check(bool condition)
{
    if (!condition) std::abort();
}

// A caller's buffer: `room` fill characters, their NUL, then guard bytes.
class caller_buffer {
  public:
    caller_buffer(std::size_t room, char fill) : room_(room), before_(room, fill)
    {
        before_.push_back('\0');
        before_.append(guard_size, guard);
        bytes_ = std::make_unique<char[]>(before_.size());
        std::memcpy(bytes_.get(), before_.data(), before_.size());
    }

    char* data() { return bytes_.get(); }

    // The capacity convention: the result and a NUL if they fit within the
    // string, every later byte as it was; otherwise byte 0 alone set to NUL.
    void check_outcome(std::string_view result) const
    {
        std::size_t const n = result.size();
        std::size_t unchanged_from = 1;
        if (n + 1 <= room_) {
            check(std::memcmp(bytes_.get(), result.data(), n) == 0);
            check(bytes_[n] == '\0');
            unchanged_from = n + 1;
        } else {
            check(bytes_[0] == '\0');
        }
        check(std::memcmp(bytes_.get() + unchanged_from, before_.data() + unchanged_from,
                          before_.size() - unchanged_from) == 0);
    }

  private:
    std::size_t room_;
    std::string before_;
    std::unique_ptr<char[]> bytes_;
};

// A string as the exports see it: up to its first NUL.
std::string c_string(std::string s) { return s.substr(0, s.find('\0')); }

char fill_byte(FuzzedDataProvider& in)
{
    auto const c = in.ConsumeIntegral<unsigned char>();
    return static_cast<char>(c == 0 ? ' ' : c);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    std::string const pass = c_string(in.ConsumeRandomLengthString(size));
    std::string const input = c_string(in.ConsumeRandomLengthString(size));
    char const fill = fill_byte(in);
    std::size_t const encrypt_choice = in.ConsumeIntegral<std::uint16_t>();
    std::size_t const decrypt_choice = in.ConsumeIntegral<std::uint16_t>();

    textcrypt::pass_phrase_key const key(pass);
    std::string const form = key.encrypt(input);
    std::string const decrypted = key.decrypt(input);

    {
        caller_buffer buffer(encrypt_choice % (form.size() + 3), fill);
        check(text_to_crypto(pass.c_str(), input.c_str(), buffer.data()) == buffer.data());
        buffer.check_outcome(form);
    }
    {
        caller_buffer buffer(decrypt_choice % (decrypted.size() + 3), fill);
        check(crypto_to_text(pass.c_str(), input.c_str(), buffer.data()) == buffer.data());
        buffer.check_outcome(decrypted);
    }
    {
        // The buffer is the input itself: the input is read in full first. A
        // form is always longer than its text, so encrypting in place never fits.
        std::string aliased = input;
        check(text_to_crypto(pass.c_str(), aliased.c_str(), aliased.data()) == aliased.data());
        check(aliased.empty() || (aliased[0] == '\0' && aliased.substr(1) == input.substr(1)));

        aliased = input;
        check(crypto_to_text(pass.c_str(), aliased.c_str(), aliased.data()) == aliased.data());
        if (decrypted.size() + 1 <= input.size()) {
            check(aliased.compare(0, decrypted.size(), decrypted) == 0);
            check(aliased[decrypted.size()] == '\0');
            check(aliased.compare(decrypted.size() + 1, std::string::npos, input,
                                  decrypted.size() + 1) == 0);
        } else {
            check(aliased.empty() || (aliased[0] == '\0' && aliased.substr(1) == input.substr(1)));
        }
    }
    {
        // Round trip with just enough room: the form's n + 1, the text's T + 2.
        caller_buffer encrypted(form.size() + 1, fill);
        text_to_crypto(pass.c_str(), input.c_str(), encrypted.data());
        encrypted.check_outcome(form);
        caller_buffer back(input.size() + 2, fill);
        crypto_to_text(pass.c_str(), encrypted.data(), back.data());
        back.check_outcome(std::string(input) + '\0');
    }
    return 0;
}
