/*
 * Parses rows of three hexadecimal fields into byte strings. CHECK records a failure without
 * leaving the function, so a bad row is dropped and reading continues with the next.
 */
#include "compat_vectors.h"

#include <fstream>
#include <sstream>

#include "check.h"

namespace wintest {
namespace {

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A bad digit midway leaves the bytes converted so far in the output, to be used only when true is
// returned.
bool from_hex(const std::string& hex, std::string* bytes)
{
    if (hex.size() % 2 != 0) return false;
    bytes->clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int const high = hex_digit(hex[i]);
        int const low = hex_digit(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes->push_back(static_cast<char>(high * 16 + low));
    }
    return true;
}

} // namespace

std::vector<compat_vector> read_compat_vectors(const char* path)
{
    std::vector<compat_vector> vectors;
    std::ifstream file(path, std::ios::binary);
    CHECK(file.is_open(), std::string("cannot read ") + path);
    std::string row;
    for (int line = 1; std::getline(file, row); ++line) {
        // Binary mode can leave a carriage return, which would fail as a digit of the last field.
        if (!row.empty() && row.back() == '\r') row.pop_back();
        if (row.empty() || row[0] == '#') continue;
        std::istringstream fields(row);
        std::string hex[3];
        compat_vector v{line, {}, {}, {}};
        // An empty first or second field gives an empty string, since its tab is still extracted.
        // An empty third extracts nothing, so the row fails. Surplus fields stay in the third and
        // fail on their tab.
        bool const parsed = std::getline(fields, hex[0], '\t') &&
                            std::getline(fields, hex[1], '\t') && std::getline(fields, hex[2]) &&
                            from_hex(hex[0], &v.pass_phrase) && from_hex(hex[1], &v.text) &&
                            from_hex(hex[2], &v.form);
        CHECK(parsed, std::string(path) + " line " + std::to_string(line));
        if (parsed) vectors.push_back(v);
    }
    CHECK(!vectors.empty(), std::string("no vectors in ") + path);
    return vectors;
}

} // namespace wintest
