#include "report.h"

#include <string>
#include <unistd.h>
#include <utility>

namespace textcrypt::cli {

void report_error(std::string_view message)
{
    // One write, so that lines from concurrent writers to stderr stay whole.
    std::string line = "textcrypt: error: ";
    line.append(message);
    line.push_back('\n');
    std::string_view rest = line;
    while (!rest.empty()) {
        ssize_t const n = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (n <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

namespace {
std::string decryption_hint;
} // namespace

void set_decryption_hint(std::string hint) { decryption_hint = std::move(hint); }

void report_record_error(std::string_view message, bool undecryptable)
{
    if (!undecryptable || decryption_hint.empty()) {
        report_error(message);
        return;
    }
    std::string line(message);
    line.append("; ").append(decryption_hint);
    report_error(line);
    decryption_hint.clear();
}

int worse(int a, int b) noexcept
{
    auto const rank = [](int s) { return s == exit_done ? 0 : s == exit_undecryptable ? 1 : 2; };
    return rank(a) >= rank(b) ? a : b;
}

} // namespace textcrypt::cli
