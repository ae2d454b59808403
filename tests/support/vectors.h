// Tables of test vectors: tab-separated files in tests/data, one vector a line,
// "#" lines for comments (each file says where its vectors come from).
#ifndef TEXTCRYPT_TESTS_VECTORS_H
#define TEXTCRYPT_TESTS_VECTORS_H

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace textcrypt::test {

struct vector_row {
    int line; // 1-based line in the file, for messages
    std::vector<std::string> fields;
};

// All rows of tests/data/<name>; fails the calling test if the file cannot be
// read or a row does not have `columns` fields.
std::vector<vector_row> read_vectors(const std::string& name, std::size_t columns);

// Bytes from their hexadecimal spelling.
std::string from_hex(std::string_view hex);
std::string to_hex(std::string_view bytes);

// A string of `length` bytes that are not zero, for filling a caller's
// buffer ahead of a call: the capacity it announces is its length.
std::string junk(std::size_t length, char fill = '\xA5');

// Up to `max_length` bytes, none of them zero (a pass phrase or a text the
// exports can take), drawn from `random`.
std::string random_nonzero_bytes(std::mt19937& random, std::size_t max_length);

} // namespace textcrypt::test

#endif
