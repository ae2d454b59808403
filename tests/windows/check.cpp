/*
 * Keeps one process-wide count of failed checks, atomic so that threads can report concurrently,
 * and turns it into an exit status. The verdict covers only failures reported before it is taken,
 * so threads have to finish first.
 */
#include "check.h"

#include <atomic>
#include <cstdio>

namespace wintest {
namespace {

std::atomic<int> failures{0};

} // namespace

void report_failure(const char* file, int line, const std::string& what)
{
    ++failures;
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what.c_str());
}

std::string spelled(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : bytes) {
        // A plain char may be negative, which would break the range test and the digit index.
        auto const byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 0xf];
        }
    }
    return out + '"';
}

int check_verdict(const char* program)
{
    int const failed = failures.load();
    std::printf("%s: %d failed check%s\n", program, failed, failed == 1 ? "" : "s");
    return failed == 0 ? 0 : 1;
}

} // namespace wintest
