#include "terminal_prompt.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include "interrupt.h"
#include "textcrypt.hpp"

namespace textcrypt::cli {
namespace {

// What the signal handlers need to put the terminal back and to take it again.
volatile sig_atomic_t saved_tty = -1;
termios saved_settings, quiet_settings;
std::string_view shown_prompt;
volatile sig_atomic_t prompt_shown = 0; // and to be shown again on resuming

constexpr int stopping[] = {SIGTSTP, SIGTTIN, SIGTTOU};

void write_text(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t const n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

extern "C" void restore_and_reraise(int signal_number)
{
    if (saved_tty >= 0) {
        ::tcsetattr(saved_tty, TCSAFLUSH, &saved_settings);
        [[maybe_unused]] ssize_t n = ::write(saved_tty, "\n", 1);
    }
    die_by_signal(signal_number);
}

struct sigaction stop_handler();

// The job-control convention of password prompts: stop with the terminal as
// it was, and take it back on resuming.
extern "C" void restore_and_stop(int signal_number)
{
    int const saved_errno = errno;
    if (saved_tty >= 0) ::tcsetattr(saved_tty, TCSANOW, &saved_settings);
    ::signal(signal_number, SIG_DFL);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &own, nullptr);
    ::raise(signal_number); // stopped here until SIGCONT
    ::sigprocmask(SIG_BLOCK, &own, nullptr);
    struct sigaction const handler = stop_handler();
    ::sigaction(signal_number, &handler, nullptr);
    if (saved_tty >= 0) {
        // What was typed while echo was on has been seen: it is dropped.
        ::tcsetattr(saved_tty, TCSAFLUSH, &quiet_settings);
        if (prompt_shown) write_text(saved_tty, shown_prompt);
    }
    errno = saved_errno;
}

struct sigaction stop_handler()
{
    struct sigaction handler = {};
    handler.sa_handler = restore_and_stop;
    // A call the stop interrupted (tcsetattr from the background, a read)
    // goes on once resumed.
    handler.sa_flags = SA_RESTART;
    sigemptyset(&handler.sa_mask);
    for (int s : stopping) sigaddset(&handler.sa_mask, s);
    return handler;
}

// Installs the handlers for the time of one prompt, and the previous ones
// again when it ends.
class signal_guard {
  public:
    signal_guard()
    {
        struct sigaction ends = {};
        ends.sa_handler = restore_and_reraise;
        sigemptyset(&ends.sa_mask);
        for (std::size_t i = 0; i < count_ending; ++i)
            catch_unless_ignored(ending_signals[i], ends, &previous_[i]);
        struct sigaction const stops = stop_handler();
        for (std::size_t i = 0; i < count_stopping; ++i)
            catch_unless_ignored(stopping[i], stops, &previous_[count_ending + i]);
    }
    ~signal_guard()
    {
        for (std::size_t i = 0; i < count_ending; ++i)
            ::sigaction(ending_signals[i], &previous_[i], nullptr);
        for (std::size_t i = 0; i < count_stopping; ++i)
            ::sigaction(stopping[i], &previous_[count_ending + i], nullptr);
    }
    signal_guard(const signal_guard&) = delete;
    signal_guard& operator=(const signal_guard&) = delete;

  private:
    static constexpr std::size_t count_ending = std::size(ending_signals);
    static constexpr std::size_t count_stopping = std::size(stopping);
    struct sigaction previous_[count_ending + count_stopping];
};

// Keeps the job-control signals back while the state their handler acts on
// changes in two steps (the prompt written, then marked as shown; the
// settings restored, then the terminal let go): a stop in between would
// resume with no prompt to answer, or with echo off again after the prompt.
// One that arrives meanwhile is taken once the state is whole.
class stops_held_back {
  public:
    stops_held_back() noexcept
    {
        sigset_t set;
        sigemptyset(&set);
        for (int s : stopping) sigaddset(&set, s);
        ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~stops_held_back() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    stops_held_back(const stops_held_back&) = delete;
    stops_held_back& operator=(const stops_held_back&) = delete;

  private:
    sigset_t previous_;
};

} // namespace

int open_terminal() noexcept { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

prompt_result prompt_secret(int tty, std::string_view prompt, std::size_t max_size,
                            std::string& answer)
{
    secure_clear(answer);
    termios settings;
    if (::tcgetattr(tty, &settings) != 0) return prompt_result::failed;
    saved_settings = settings;
    quiet_settings = settings;
    quiet_settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet_settings.c_lflag |= ECHONL;
    shown_prompt = prompt;
    prompt_shown = 0;
    saved_tty = tty;
    prompt_result result = prompt_result::failed;
    {
        signal_guard const guard;
        // Not held back: started in the background, the tool stops here
        // (SIGTTOU) instead of taking the terminal from the foreground.
        bool const quiet = ::tcsetattr(tty, TCSAFLUSH, &quiet_settings) == 0;
        if (quiet) {
            stops_held_back const held;
            write_text(tty, prompt);
            prompt_shown = 1;
        }
        // Byte by byte, so that nothing typed after the line is taken from the
        // terminal.
        while (quiet) {
            char c = 0;
            ssize_t const n = ::read(tty, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (c == '\n') {
                result = prompt_result::answered;
                break;
            }
            // Room for a CR before the LF.
            if (answer.size() > max_size) {
                secure_wipe(&c, 1);
                result = prompt_result::too_long;
                break;
            }
            reserve_wiped(answer, answer.size() + 1);
            answer.push_back(c);
            secure_wipe(&c, 1);
        }
        if (result == prompt_result::answered && !answer.empty() && answer.back() == '\r')
            answer.pop_back();
        if (result == prompt_result::answered && answer.size() > max_size)
            result = prompt_result::too_long;
        stops_held_back const held;
        // Anything typed past a line too long is dropped with the settings.
        ::tcsetattr(tty, TCSAFLUSH, &settings);
        // ECHONL has echoed the LF of a whole line.
        if (result != prompt_result::answered) write_text(tty, "\n");
        saved_tty = -1;
    }
    if (result != prompt_result::answered) secure_clear(answer);
    return result;
}

} // namespace textcrypt::cli
