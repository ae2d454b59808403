// The ciphertexts made by the platform's own provider (tests/data/compat.tsv:
// hexadecimal pass phrase, text and ciphertext text form, tab-separated).
#ifndef TEXTCRYPT_TESTS_WINDOWS_COMPAT_VECTORS_H
#define TEXTCRYPT_TESTS_WINDOWS_COMPAT_VECTORS_H

#include <string>
#include <vector>

namespace wintest {

struct compat_vector {
    int line; // in the file, for messages
    std::string pass_phrase;
    std::string text;
    std::string form;
};

// Every vector in the file at `path`; a file that cannot be read, a malformed
// row or a file without vectors is a failed check (and gives what was read).
std::vector<compat_vector> read_compat_vectors(const char* path);

} // namespace wintest

#endif
