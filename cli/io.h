// Reading and writing descriptors in large blocks, with the failures the tool
// reports. Reads and writes wait on a descriptor that is non-blocking instead
// of failing, and reads end as soon as the input is stopped (interrupt.h).
#ifndef TEXTCRYPT_CLI_IO_H
#define TEXTCRYPT_CLI_IO_H

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace textcrypt::cli {

// Reading or writing failed; what() says which and why.
class io_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The reader of output went away (EPIPE): the run ends quietly.
class output_closed : public std::exception {
  public:
    const char* what() const noexcept override { return "output closed"; }
};

// Appends up to `max` bytes read from `fd` to `s` (grown by reserve_wiped);
// returns the count, 0 at the end of the input or once the input is stopped.
// Retries on EINTR; throws io_error, `what` naming the input in its message.
std::size_t read_some(int fd, std::string& s, std::size_t max, std::string_view what);

// Whether a read of `fd` would not wait now (data, its end, or an error).
bool readable_now(int fd) noexcept;

// Writes all of `bytes` to `fd`. Throws output_closed on EPIPE, io_error on
// other failures; `what` names the output in the message.
void write_all(int fd, std::string_view bytes, std::string_view what);

// Which of standard input and output were closed when the tool started.
struct closed_streams {
    bool input = false;
    bool output = false;
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// nothing the tool opens later (a pass phrase file, a pipe) takes its number
// and is then read or written as if it were that stream. Call first thing.
closed_streams guard_standard_streams() noexcept;

// Byte count still to be read from `fd` if it is a regular file, else -1.
long long remaining_size(int fd) noexcept;

} // namespace textcrypt::cli

#endif
