// The builtin and the platform cryptography service give the same bytes: two
// DLLs, one over each, loaded side by side and given the same calls, on the
// provider's own ciphertexts and on pass phrases and texts made up here.
//
// Usage: services_agree <builtin dll> <platform dll> <compat.tsv>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "check.h"
#include "compat_vectors.h"
#include "dll_exports.h"
#include "key_container.h"

namespace {

using wintest::compat_vector;
using wintest::dll_exports;
using wintest::result_of;

// Both DLLs encrypt `text` to the same form and decrypt it back to `text`.
void check_agreement(const dll_exports& builtin, const dll_exports& platform,
                     const std::string& pass_phrase, const std::string& text,
                     const std::string& what)
{
    std::string const form = result_of(builtin.text_to_crypto, pass_phrase, text);
    CHECK(!form.empty(), what);
    CHECK_BYTES(result_of(platform.text_to_crypto, pass_phrase, text), form, what);
    CHECK_BYTES(result_of(builtin.crypto_to_text, pass_phrase, form), text, what);
    CHECK_BYTES(result_of(platform.crypto_to_text, pass_phrase, form), text, what);
}

// Strings without NUL (the exports take C strings): printable characters, or
// any byte from 1 to 255, of up to `longest` bytes.
class string_maker {
  public:
    explicit string_maker(std::uint32_t seed) : random_(seed) {}

    std::string next(std::size_t longest)
    {
        std::size_t const length = std::uniform_int_distribution<std::size_t>(0, longest)(random_);
        bool const printable = std::bernoulli_distribution(0.5)(random_);
        std::uniform_int_distribution<int> byte(printable ? 0x20 : 1, printable ? 0x7e : 255);
        std::string s(length, ' ');
        for (char& c : s) c = static_cast<char>(byte(random_));
        return s;
    }

  private:
    std::mt19937 random_;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: services_agree <builtin dll> <platform dll> <compat.tsv>\n");
        return 2;
    }
    dll_exports const builtin = wintest::load_exports(argv[1]);
    dll_exports const platform = wintest::load_exports(argv[2]);
    std::vector<compat_vector> const vectors = wintest::read_compat_vectors(argv[3]);
    if (builtin.text_to_crypto == nullptr || platform.text_to_crypto == nullptr || vectors.empty())
        return wintest::check_verdict(argv[0]);
    CHECK(builtin.module != platform.module, "two DLLs, not one loaded twice");

    // Each DLL is the flavour it is said to be: only the platform one needs
    // (and so, on a fresh profile, creates) the default key container.
    bool const container_before = wintest::default_container_exists();
    const compat_vector& first = vectors.front();
    CHECK_BYTES(result_of(builtin.text_to_crypto, first.pass_phrase, first.text), first.form,
                "builtin");
    CHECK(wintest::default_container_exists() == container_before, "builtin needs no container");
    CHECK_BYTES(result_of(platform.text_to_crypto, first.pass_phrase, first.text), first.form,
                "platform");
    CHECK(wintest::default_container_exists(), "platform has the container");
    if (container_before) std::printf("note: the profile had a default key container already\n");

    for (const compat_vector& v : vectors) {
        std::string const what = "compat line " + std::to_string(v.line);
        CHECK_BYTES(result_of(platform.text_to_crypto, v.pass_phrase, v.text), v.form, what);
        check_agreement(builtin, platform, v.pass_phrase, v.text, what);
    }

    string_maker make(20261222);
    for (int i = 0; i < 3000; ++i) {
        std::string const pass_phrase = make.next(300);
        std::string const text = make.next(300);
        check_agreement(builtin, platform, pass_phrase, text, "made-up pair " + std::to_string(i));
    }
    return wintest::check_verdict(argv[0]);
}
