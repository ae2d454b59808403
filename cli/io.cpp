#include "io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "interrupt.h"
#include "textcrypt.hpp"

namespace textcrypt::cli {
namespace {

// Waits until `fd` can be read, or the input is stopped: then false.
bool wait_for_input(int fd)
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_descriptor(), POLLIN, 0}};
    nfds_t const count = fds[1].fd >= 0 ? 2 : 1;
    for (;;) {
        if (input_stopped()) return false;
        // An error here shows up again in read(), which reports it.
        if (::poll(fds, count, -1) >= 0 || errno != EINTR) return !input_stopped();
    }
}

void wait_for_output(int fd)
{
    pollfd out = {fd, POLLOUT, 0};
    while (::poll(&out, 1, -1) < 0 && errno == EINTR) {
    }
}

} // namespace

std::size_t read_some(int fd, std::string& s, std::size_t max, std::string_view what)
{
    std::size_t const old = s.size();
    reserve_wiped(s, old + max);
    // resize() writes zeros over the new bytes, cheap beside the read itself;
    // the string keeps its capacity, so no reallocation happens here.
    s.resize(old + max);
    for (;;) {
        if (!wait_for_input(fd)) {
            s.resize(old);
            return 0;
        }
        ssize_t const n = ::read(fd, s.data() + old, max);
        if (n >= 0) {
            s.resize(old + static_cast<std::size_t>(n));
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            int const error = errno;
            s.resize(old);
            throw io_error("reading " + std::string(what) + ": " + std::strerror(error));
        }
    }
}

bool readable_now(int fd) noexcept
{
    pollfd in = {fd, POLLIN, 0};
    return ::poll(&in, 1, 0) != 0;
}

void write_all(int fd, std::string_view bytes, std::string_view what)
{
    while (!bytes.empty()) {
        ssize_t const n = ::write(fd, bytes.data(), bytes.size());
        if (n >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            wait_for_output(fd);
            continue;
        }
        if (errno == EPIPE) throw output_closed();
        throw io_error("writing " + std::string(what) + ": " + std::strerror(errno));
    }
}

closed_streams guard_standard_streams() noexcept
{
    closed_streams closed;
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == 0) closed.input = true;
        if (fd == 1) closed.output = true;
        // open() takes the lowest free number: this one, the lower ones being open.
        int const null = ::open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) ::close(null);
    }
    return closed;
}

long long remaining_size(int fd) noexcept
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    off_t const at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0 || at > st.st_size) return -1;
    return static_cast<long long>(st.st_size - at);
}

} // namespace textcrypt::cli
