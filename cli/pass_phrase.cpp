#include "pass_phrase.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "byte_order_mark.h"
#include "files.h"
#include "terminal_prompt.h"
#include "textcrypt.hpp"

namespace textcrypt::cli {
namespace {

// What a file may hold before its first line is known to be too long: the
// longest pass phrase and the CR that may end its line.
constexpr std::size_t max_line_size = max_pass_phrase_size + 1;

// Returns the message instead of throwing it, so that a caller holding a secret can wipe it first.
std::string too_long(std::string_view what, const std::string& from)
{
    return "the " + std::string(what) + " from " + from + " is longer than " +
           std::to_string(max_pass_phrase_size) + " bytes, the most a pass phrase may hold";
}

// Reads `fd` into `line` (replaced) `block` bytes at a time until what is
// read holds a LF (unless `whole`), the input ends, or it is longer than
// max_line_size.
void read_first_line(int fd, std::size_t block, std::string& line, std::string_view what,
                     const std::string& from, bool whole = false)
{
    secure_clear(line);
    for (;;) {
        std::size_t const size = line.size();
        reserve_wiped(line, size + block);
        line.resize(size + block); // within the capacity: no copy left behind
        ssize_t const n = ::read(fd, line.data() + size, block);
        line.resize(n > 0 ? size + static_cast<std::size_t>(n) : size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int const error = errno;
            secure_clear(line);
            throw pass_phrase_error("cannot read the " + std::string(what) + " from " + from +
                                    ": " + std::strerror(error));
        }
        if (n == 0 ||
            (!whole && std::memchr(line.data() + size, '\n', static_cast<std::size_t>(n))) ||
            line.size() > max_line_size)
            return;
    }
}

// Cuts `read` to its first line unless `whole`; refuses an empty input and a
// line too long.
void keep_first_line(std::string& read, std::string_view what, const std::string& from,
                     const std::string& empty, bool whole = false)
{
    if (read.empty()) throw pass_phrase_error("no " + std::string(what) + ": " + empty);
    if (!whole) read.resize(pass_phrase_of_file(read).size());
    if (read.size() > max_pass_phrase_size) {
        secure_clear(read);
        throw pass_phrase_error(too_long(what, from));
    }
}

void from_terminal(const pass_phrase_role& role, std::string& pass_phrase)
{
    std::string const what(role.what);
    int const tty = open_terminal();
    if (tty < 0)
        throw pass_phrase_error("no " + what + ": there is no terminal to ask on; give " +
                                pass_phrase_options(role.prefix));
    std::string label = what;
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
    // "new pass phrase" becomes "New pass phrase".
    label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
    std::string again;
    prompt_result result = prompt_secret(tty, label + ": ", max_pass_phrase_size, pass_phrase);
    bool same = true;
    // An empty answer that will be refused skips the second prompt and returns normally, leaving
    // the refusal and its message to read_pass_phrase.
    bool const refused = pass_phrase.empty() && !role.empty_allowed;
    if (result == prompt_result::answered && role.confirm && !refused) {
        result = prompt_secret(tty, label + " again: ", max_pass_phrase_size, again);
        // Compares only if the second prompt was answered, so that a failure there is reported as
        // such and not as a mismatch.
        same = result != prompt_result::answered || again == pass_phrase;
    }
    // The second copy is wiped before anything below can throw.
    secure_clear(again);
    ::close(tty);
    if (result != prompt_result::answered || !same) {
        secure_clear(pass_phrase);
        throw pass_phrase_error(result == prompt_result::too_long ? too_long(what, "the terminal")
                                : result == prompt_result::failed
                                    ? "no " + what + ": reading the terminal failed"
                                    : "the " + what + "s do not match");
    }
}

// Where a pass phrase came from, for messages.
std::string origin(const secret_source& source)
{
    switch (source.kind) {
    case secret_source::file:
        return "the file " + source.name;
    case secret_source::descriptor:
        return "descriptor " + std::to_string(source.fd);
    case secret_source::environment:
        return "the environment variable " + source.name;
    case secret_source::prompt:
        break;
    }
    return "the terminal";
}

// Reads the pass phrase from `source` as read_pass_phrase says, but for the
// refusal of the empty one.
void from_source(const secret_source& source, const pass_phrase_role& role,
                 const std::vector<std::string>& inputs, std::string& pass_phrase)
{
    switch (source.kind) {
    case secret_source::prompt:
        from_terminal(role, pass_phrase);
        return;
    case secret_source::file: {
        int const fd = ::open(source.name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw pass_phrase_error("cannot open the " + std::string(role.what) + " file " +
                                    source.name + ": " + std::strerror(errno));
        try {
            if (is_an_input(fd, inputs)) {
                std::string const option = "--" + std::string(role.prefix) + std::string(role.stem);
                std::string const stdin_hint =
                    is_an_input(fd, {"-"})
                        ? "; to take the " + std::string(role.what) +
                              " from the start of standard input, give " + option + "fd 0"
                        : "";
                throw pass_phrase_error(option + "file " + source.name +
                                        " is one of the input files" + stdin_hint);
            }
            read_first_line(fd, 4096, pass_phrase, role.what, source.name, role.whole);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
        // No line at all is a file that was never written, not an empty pass
        // phrase (a file holding a lone line break gives that).
        keep_first_line(pass_phrase, role.what, source.name,
                        "the file " + source.name + " is empty", role.whole);
        return;
    }
    case secret_source::descriptor: {
        std::string const from = origin(source);
        bool const whole = role.whole && !is_an_input(source.fd, inputs);
        read_first_line(source.fd, whole ? 4096 : 1, pass_phrase, role.what, from, whole);
        keep_first_line(pass_phrase, role.what, from, from + " gave nothing to read", whole);
        return;
    }
    case secret_source::environment: {
        const char* value = std::getenv(source.name.c_str());
        if (!value)
            throw pass_phrase_error("no " + std::string(role.what) + ": " + origin(source) +
                                    " is not set");
        if (std::strlen(value) > max_pass_phrase_size)
            throw pass_phrase_error(too_long(role.what, origin(source)));
        secure_clear(pass_phrase);
        append_wiped(pass_phrase, value);
        return;
    }
    }
}

} // namespace

void read_pass_phrase(const secret_source& source, const pass_phrase_role& role,
                      const std::vector<std::string>& inputs, std::string& pass_phrase)
{
    from_source(source, role, inputs, pass_phrase);
    if (pass_phrase.empty() && !role.empty_allowed)
        throw pass_phrase_error("the " + std::string(role.what) + " from " + origin(source) +
                                " is empty; give --allow-empty-passphrase if it is meant to be "
                                "(legacy data may be under the empty pass phrase)");
}

std::string pass_phrase_options(std::string_view prefix)
{
    std::string const option = "--" + std::string(prefix) + "passphrase-";
    return option + "file, " + option + "fd or " + option + "env";
}

std::string pass_phrase_hint(const secret_source& source, std::string_view pass_phrase)
{
    if (pass_phrase.substr(0, utf8_bom.size()) != utf8_bom) return {};
    std::string_view const mark = " starts with a UTF-8 byte order mark (EF BB BF), which is "
                                  "taken as part of the pass phrase";
    switch (source.kind) {
    case secret_source::file:
        return "the pass-phrase file " + source.name + std::string(mark);
    case secret_source::descriptor:
        return "the pass phrase from descriptor " + std::to_string(source.fd) + std::string(mark);
    case secret_source::environment:
        return "the environment variable " + source.name + std::string(mark);
    case secret_source::prompt:
        break;
    }
    return "the pass phrase typed" + std::string(mark);
}

} // namespace textcrypt::cli
