#include "cli/io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/wiping.h"

namespace textcrypt::cli {

std::size_t read_some(int fd, std::string& s, std::size_t max)
{
    std::size_t const old = s.size();
    reserve_wiped(s, old + max);
    // resize() writes zeros over the new bytes, cheap beside the read itself;
    // the string keeps its capacity, so no reallocation happens here.
    s.resize(old + max);
    for (;;) {
        ssize_t const n = ::read(fd, s.data() + old, max);
        if (n >= 0) {
            s.resize(old + static_cast<std::size_t>(n));
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            int const error = errno;
            s.resize(old);
            throw io_error(std::string("reading input: ") + std::strerror(error));
        }
    }
}

void read_all(int fd, std::string& s)
{
    while (read_some(fd, s, 1 << 16) != 0) {
    }
}

void write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t const n = ::write(fd, bytes.data(), bytes.size());
        if (n >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EPIPE) throw output_closed();
        throw io_error(std::string("writing output: ") + std::strerror(errno));
    }
}

closed_streams guard_standard_streams() noexcept
{
    closed_streams closed;
    bool* const flags[] = {&closed.input, &closed.output, &closed.error};
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        *flags[fd] = true;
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
