// Peak memory of one call on a large text: the growth of the resident set
// while text_to_crypto or crypto_to_text runs, beside the scratch buffers the
// export holds by design (2 * length + 1024 bytes each).
// Usage: textcrypt_peak_memory encrypt|decrypt [MiB]   (default 64)
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "textcrypt.h"
#include "textcrypt.hpp"

namespace {

const char pass_phrase[] = "pass phrase";

int fail(const char* message)
{
    std::fprintf(stderr, "textcrypt_peak_memory: %s\n", message);
    return 1;
}

long peak_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // KiB on Linux
}

} // namespace

int main(int argc, char** argv)
{
    std::string const mode = argc > 1 ? argv[1] : "encrypt";
    std::size_t const mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 64;
    std::size_t const length = mib << 20;
    std::string text(length, ' ');
    for (std::size_t k = 0; k < length; ++k) text[k] = static_cast<char>('!' + k * 7 % 90);
    // The caller's strings are the caller's memory: made and touched before
    // measuring. The form to decrypt comes from the C++ interface, which needs
    // no scratch.
    std::string const form = textcrypt::pass_phrase_key(pass_phrase).encrypt(text);
    std::string buffer(2 * length + 1024, ' ');

    long const before = peak_kib();
    if (mode == "encrypt") {
        text_to_crypto(pass_phrase, text.c_str(), buffer.data());
        if (buffer.c_str() != form) return fail("text_to_crypto gave another form");
    } else {
        crypto_to_text(pass_phrase, form.c_str(), buffer.data());
        if (buffer.c_str() != text) return fail("crypto_to_text gave another text");
    }
    long const grown = peak_kib() - before;

    // Each export may hold scratch buffers of twice their input's length plus
    // 1024 bytes: text_to_crypto two (of the text's length and of the
    // ciphertext's, one more), crypto_to_text one (of the form's length).
    auto const scratch = [](double size) { return 2 * size + 1024; };
    double const scratch_bytes = mode == "encrypt"
                                     ? scratch(static_cast<double>(length)) + scratch(length + 1.0)
                                     : scratch(static_cast<double>(form.size()));
    std::printf("%s of %zu MiB: peak grew %.1f MiB; the scratch buffers it may hold: %.1f MiB\n",
                mode.c_str(), mib, grown / 1024.0, scratch_bytes / (1 << 20));
    return 0;
}
