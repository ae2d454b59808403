// SIGINT, SIGTERM, SIGHUP and SIGQUIT end a run between records instead of in
// the middle of one: the first such signal only stops the reading of input,
// and the run writes the records it has read and removes a temporary output;
// then the process ends by that signal (die_by_signal), so that what started
// it sees the interruption. A second one ends it at once, after removing the
// temporary output. A signal ignored when the tool starts (SIGHUP under nohup,
// SIGINT in a script's background job) stays ignored.
//
// Reading stops as well when the run ends early for another reason (a failed
// record, the reader of the output gone): read_some() then returns 0 at once.
#ifndef TEXTCRYPT_CLI_INTERRUPT_H
#define TEXTCRYPT_CLI_INTERRUPT_H

#include <atomic>
#include <csignal>

namespace textcrypt::cli {

// The signals that end a run: Ctrl-C, kill's default, the terminal or the
// session gone (a dropped SSH connection), Ctrl-\.
inline constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Installs `handler` for `signal_number` unless that signal is ignored, which
// it then stays. `previous`, unless null, receives the disposition found.
void catch_unless_ignored(int signal_number, const struct sigaction& handler,
                          struct sigaction* previous) noexcept;

// Installs the handlers. Call once the pass phrases are read: the prompt
// handles these signals itself while it has the terminal.
void catch_interrupts();

// The signal that interrupted the run, or 0.
int interrupting_signal() noexcept;

// The status an interrupted run returns, and the process's exit status should
// the signal fail to end it: 128 + the signal's number, as a shell reports a
// process that signal killed (130 for SIGINT, 143 for SIGTERM).
inline int interrupted_status(int signal_number) noexcept { return 128 + signal_number; }

// Makes the process non-dumpable (prctl PR_SET_DUMPABLE 0, as ssh-agent and
// gpg-agent do) and its core file size limit 0, for the rest of its life:
// pass phrases, keys and decrypted texts are in its memory, and a core file
// would hold them. No way of dying then dumps one: SIGABRT, SIGSEGV, SIGBUS,
// SIGQUIT, an exceeded file size (ulimit -f) or CPU time (ulimit -t) limit.
// The limit covers a system that dumps non-dumpable processes too
// (fs.suid_dumpable 2); being non-dumpable covers a core pattern that pipes
// to a program, which the limit does not bind. It also keeps other processes
// of the user from reading the memory by ptrace or /proc/PID/mem. Call it
// first thing in main().
void forbid_core_dumps() noexcept;

// Ends the process by `signal_number`'s default action, as if the signal had
// not been caught: a shell loop around the tool then stops at Ctrl-C, as it
// does around a program that never catches it. No core is dumped (SIGQUIT's
// default) once forbid_core_dumps() has run.
// Async-signal-safe; for a caught signal, call it once the cleanup is done.
[[noreturn]] void die_by_signal(int signal_number) noexcept;

// Stops the reading of input, from any thread (async-signal-safe).
void stop_input() noexcept;

// Whether the reading of input has been stopped.
bool input_stopped() noexcept;

// The flag behind input_stopped(), for work that watches it itself (a key
// search's stop request).
const std::atomic<bool>& input_stop_flag() noexcept;

// A descriptor that becomes readable once the input is stopped, to wait on
// beside the input; -1 before catch_interrupts().
int stop_descriptor() noexcept;

// While one lives, the ending signals are kept from the calling thread and
// from the threads it starts, so that they reach the one thread that calls
// take_interrupts(): the reader, whose wait on input they end. (Any thread
// could run the handler, but some sanitizers hold a signal back until its
// thread returns from a wait, which a worker waiting for work never does.)
class interrupts_held_back {
  public:
    interrupts_held_back() noexcept;
    ~interrupts_held_back();

    interrupts_held_back(const interrupts_held_back&) = delete;
    interrupts_held_back& operator=(const interrupts_held_back&) = delete;

  private:
    sigset_t previous_;
};

// Lets the ending signals reach the calling thread.
void take_interrupts() noexcept;

// The file a second signal removes before the process dies (a temporary
// output), or nullptr. The string must live until it is replaced.
void remove_on_second_signal(const char* path) noexcept;

} // namespace textcrypt::cli

#endif
