#include "cli/terminal_prompt.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "cipher/secure_wipe.h"
#include "cli/wiping.h"
#include "textcrypt.hpp"

namespace textcrypt::cli {
namespace {

// What a signal handler needs to put the terminal back.
volatile sig_atomic_t saved_tty = -1;
termios saved_settings;

constexpr int caught[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restore_and_reraise(int signal_number)
{
    if (saved_tty >= 0) {
        ::tcsetattr(saved_tty, TCSAFLUSH, &saved_settings);
        [[maybe_unused]] ssize_t n = ::write(saved_tty, "\n", 1);
    }
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void write_text(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t const n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

int open_terminal() noexcept { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

bool prompt_secret(int tty, std::string_view prompt, std::string& answer)
{
    secure_clear(answer);
    termios settings;
    if (::tcgetattr(tty, &settings) != 0) return false;
    saved_settings = settings;
    struct sigaction handler = {};
    handler.sa_handler = restore_and_reraise;
    sigemptyset(&handler.sa_mask);
    struct sigaction previous[sizeof caught / sizeof caught[0]];
    saved_tty = tty;
    for (std::size_t i = 0; i < sizeof caught / sizeof caught[0]; ++i)
        ::sigaction(caught[i], &handler, &previous[i]);

    termios quiet = settings;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    bool ok = ::tcsetattr(tty, TCSAFLUSH, &quiet) == 0;
    if (ok) write_text(tty, prompt);
    // Byte by byte, so that nothing typed after the line is taken from the
    // terminal.
    bool ended = false;
    while (ok) {
        char c = 0;
        ssize_t const n = ::read(tty, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        if (c == '\n') {
            ended = true;
            break;
        }
        reserve_wiped(answer, answer.size() + 1);
        answer.push_back(c);
        secure_wipe(&c, 1);
    }
    if (ended && !answer.empty() && answer.back() == '\r') answer.pop_back();
    ::tcsetattr(tty, TCSAFLUSH, &settings);
    if (!ended) write_text(tty, "\n"); // ECHONL has echoed the LF of a whole line
    saved_tty = -1;
    for (std::size_t i = 0; i < sizeof caught / sizeof caught[0]; ++i)
        ::sigaction(caught[i], &previous[i], nullptr);
    if (!ok) secure_clear(answer);
    return ok;
}

} // namespace textcrypt::cli
