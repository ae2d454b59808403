/*
 * Turns tab-separated tables into rows of text fields, converts between bytes and hexadecimal, and
 * makes filler and random strings. Trouble with a table is recorded as a non-fatal test failure
 * and the usable rows are still returned, whereas malformed hexadecimal throws. Nothing is
 * remembered between calls: random strings advance the generator the caller passes in.
 */
#include "vectors.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace textcrypt::test {

std::vector<vector_row> read_vectors(const std::string& name, std::size_t columns)
{
    std::string const path = std::string(TEXTCRYPT_TEST_DATA_DIR) + "/" + name;
    std::ifstream in(path);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    std::vector<vector_row> rows;
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        // Skipped lines still pass through ++line, so reported numbers match the file.
        if (text.empty() || text[0] == '#') continue;
        vector_row row{line, {}};
        std::size_t start = 0;
        for (;;) {
            std::size_t const tab = text.find('\t', start);
            // With no tab left, npos - start exceeds what remains and substr takes the rest. Empty
            // fields count: "a", tab, tab, "b" gives three.
            row.fields.push_back(text.substr(start, tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        if (row.fields.size() != columns) {
            ADD_FAILURE() << path << ":" << line << ": " << row.fields.size() << " fields, expected "
                          << columns;
            continue;
        }
        rows.push_back(std::move(row));
    }
    // Without this, a test looping over the rows would pass having checked nothing.
    if (rows.empty()) ADD_FAILURE() << path << " holds no vectors";
    return rows;
}

std::string from_hex(std::string_view hex)
{
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::invalid_argument("not a hexadecimal digit");
    };
    if (hex.size() % 2 != 0) throw std::invalid_argument("odd number of hexadecimal digits");
    std::string bytes;
    // The shift binds tighter than the or: "a5" gives 10 << 4 | 5 = 165.
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    return bytes;
}

std::string to_hex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    // Unsigned, so that b >> 4 stays within 0 to 15 as an index.
    for (unsigned char b : bytes) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
    }
    return hex;
}

std::string junk(std::size_t length, char fill) { return std::string(length, fill); }

std::string random_nonzero_bytes(std::mt19937& random, std::size_t max_length)
{
    std::uniform_int_distribution<std::size_t> length(0, max_length);
    // Both bounds are inclusive, which rules out zero here and allows an empty string above.
    std::uniform_int_distribution<int> byte(1, 255);
    std::string s(length(random), ' ');
    for (char& c : s) c = static_cast<char>(byte(random));
    return s;
}

} // namespace textcrypt::test
