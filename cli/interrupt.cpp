#include "interrupt.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace textcrypt::cli {
namespace {

std::atomic<int> signal_seen{0};
std::atomic<bool> stopped{false};
std::atomic<const char*> doomed{nullptr};
int stop_pipe[2] = {-1, -1};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<const char*>::is_always_lock_free,
              "the signal handler uses these");

extern "C" void on_interrupt(int signal_number)
{
    int const saved_errno = errno;
    int expected = 0;
    // Only the first signal finds 0 here and is recorded. Any later one, even of another kind,
    // such as SIGTERM after SIGINT, takes this branch and does not return.
    if (!signal_seen.compare_exchange_strong(expected, signal_number)) {
        if (const char* path = doomed.load()) ::unlink(path);
        die_by_signal(signal_number);
    }
    stop_input();
    // The handler may have run between a failed call and the check of its errno.
    errno = saved_errno;
}

} // namespace

void catch_unless_ignored(int signal_number, const struct sigaction& handler,
                          struct sigaction* previous) noexcept
{
    struct sigaction found = {};
    ::sigaction(signal_number, nullptr, &found);
    if (previous) *previous = found;
    // With SA_SIGINFO set the handler is in sa_sigaction, so sa_handler is not to be compared.
    if ((found.sa_flags & SA_SIGINFO) || found.sa_handler != SIG_IGN)
        ::sigaction(signal_number, &handler, nullptr);
}

void catch_interrupts()
{
    // The pipe is made once and kept by later calls. Non-blocking mode keeps the handler from
    // hanging on a full pipe.
    if (stop_pipe[0] < 0 && ::pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        stop_pipe[0] = stop_pipe[1] = -1;
    struct sigaction handler = {};
    handler.sa_handler = on_interrupt;
    handler.sa_flags = SA_RESTART;
    sigemptyset(&handler.sa_mask);
    for (int s : ending_signals) catch_unless_ignored(s, handler, nullptr);
}

int interrupting_signal() noexcept { return signal_seen.load(); }

void forbid_core_dumps() noexcept
{
    ::prctl(PR_SET_DUMPABLE, 0);
    struct rlimit none = {};
    ::getrlimit(RLIMIT_CORE, &none);
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_CORE, &none);
}

void die_by_signal(int signal_number) noexcept
{
    ::signal(signal_number, SIG_DFL);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signal_number);
    // Held back in a handler of that signal, or by interrupts_held_back.
    ::pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
    ::raise(signal_number);
    ::_exit(interrupted_status(signal_number));
}

void stop_input() noexcept
{
    // The flag is set before the byte is written, so that a reader woken by the pipe already finds
    // it true.
    stopped.store(true);
    if (stop_pipe[1] >= 0) {
        char const byte = 0;
        [[maybe_unused]] ssize_t n = ::write(stop_pipe[1], &byte, 1);
    }
}

bool input_stopped() noexcept { return stopped.load(); }

const std::atomic<bool>& input_stop_flag() noexcept { return stopped; }

int stop_descriptor() noexcept { return stop_pipe[0]; }

namespace {

sigset_t interrupts() noexcept
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : ending_signals) sigaddset(&set, s);
    return set;
}

} // namespace

interrupts_held_back::interrupts_held_back() noexcept
{
    // The previous mask is saved so that the destructor restores it exactly, including signals
    // that were blocked before.
    sigset_t const set = interrupts();
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

interrupts_held_back::~interrupts_held_back()
{
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void take_interrupts() noexcept
{
    sigset_t const set = interrupts();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// Only the pointer is stored, as the handler cannot safely allocate or copy a string.
void remove_on_second_signal(const char* path) noexcept { doomed.store(path); }

} // namespace textcrypt::cli
