#include "cli/pass_phrase.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "cli/terminal_prompt.h"
#include "cli/wiping.h"
#include "textcrypt.hpp"

namespace textcrypt::cli {
namespace {

// Reads `fd` up to and including its first LF, byte by byte so that nothing
// past the line is consumed (the descriptor may be standard input, whose
// rest is the data).
void read_line(int fd, std::string& line, const std::string& what)
{
    secure_clear(line);
    for (;;) {
        char c = 0;
        ssize_t const n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int const error = errno;
            secure_clear(line);
            throw pass_phrase_error("cannot read the pass phrase from " + what + ": " +
                                    std::strerror(error));
        }
        if (n == 0) return;
        reserve_wiped(line, line.size() + 1);
        line.push_back(c);
        if (c == '\n') return;
    }
}

void keep_first_line(std::string& s) { s.resize(first_line(s).size()); }

void from_terminal(std::string_view label, bool confirm, std::string& pass_phrase)
{
    int const tty = open_terminal();
    if (tty < 0)
        throw pass_phrase_error("no pass phrase: there is no terminal to ask on; give "
                                "--passphrase-file, --passphrase-fd or --passphrase-env");
    std::string again;
    std::string const prompt = std::string(label) + ": ";
    bool ok = prompt_secret(tty, prompt, pass_phrase);
    bool same = true;
    if (ok && confirm) {
        ok = prompt_secret(tty, std::string(label) + " again: ", again);
        same = ok && again == pass_phrase;
    }
    secure_clear(again);
    ::close(tty);
    if (!ok || !same) {
        secure_clear(pass_phrase);
        throw pass_phrase_error(!ok ? "no pass phrase: reading the terminal failed"
                                    : "the pass phrases do not match");
    }
}

} // namespace

std::string_view first_line(std::string_view bytes) noexcept
{
    std::size_t const end = bytes.find('\n');
    if (end == std::string_view::npos) return bytes;
    std::string_view line = bytes.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

void read_pass_phrase(const pass_phrase_source& source, std::string_view label, bool confirm,
                      std::string& pass_phrase)
{
    switch (source.kind) {
    case pass_phrase_source::prompt:
        from_terminal(label, confirm, pass_phrase);
        return;
    case pass_phrase_source::file: {
        int const fd = ::open(source.name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw pass_phrase_error("cannot open the pass-phrase file " + source.name + ": " +
                                    std::strerror(errno));
        try {
            read_line(fd, pass_phrase, source.name);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
        // No line at all is a file that was never written, not an empty pass
        // phrase (a file holding a lone line break gives that).
        if (pass_phrase.empty())
            throw pass_phrase_error("no pass phrase: the pass-phrase file " + source.name +
                                    " is empty");
        keep_first_line(pass_phrase);
        return;
    }
    case pass_phrase_source::descriptor:
        read_line(source.fd, pass_phrase, "descriptor " + std::to_string(source.fd));
        if (pass_phrase.empty())
            throw pass_phrase_error("no pass phrase: descriptor " + std::to_string(source.fd) +
                                    " gave nothing to read");
        keep_first_line(pass_phrase);
        return;
    case pass_phrase_source::environment: {
        const char* value = std::getenv(source.name.c_str());
        if (!value)
            throw pass_phrase_error("no pass phrase: the environment variable " + source.name +
                                    " is not set");
        secure_clear(pass_phrase);
        append_wiped(pass_phrase, value);
        return;
    }
    }
}

} // namespace textcrypt::cli
