#include "files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "interrupt.h"
#include "io.h"
#include "report.h"

namespace textcrypt::cli {
namespace {

// Takes the reason from errno, so call it before anything else can overwrite that.
std::string failure(const std::string& what, const std::string& name)
{
    return what + " " + name + ": " + std::strerror(errno);
}

} // namespace

input_files::input_files(const std::vector<std::string>& names)
{
    if (names.empty()) files_.push_back({STDIN_FILENO, "input"});
    files_.reserve(names.size());
    for (const std::string& name : names) {
        if (name == "-") {
            files_.push_back({STDIN_FILENO, "input"});
            continue;
        }
        int const fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // The message is built before close_files(), whose close calls could change errno. A
            // constructor that throws gets no destructor call, so the files already opened are
            // closed here.
            std::string const message = failure("cannot open", name);
            close_files();
            throw setup_error(message);
        }
        files_.push_back({fd, name});
    }
}

input_files::~input_files() { close_files(); }

void input_files::close_files() noexcept
{
    for (const file& f : files_)
        if (f.fd != STDIN_FILENO) ::close(f.fd);
    files_.clear();
}

void input_files::end_each_file_with(char terminator) noexcept
{
    terminator_ = static_cast<unsigned char>(terminator);
}

// With LF as the terminator, files holding "a LF b" and "c LF" are read as "a LF b LF c LF". An
// empty file adds nothing, since last_byte_ is still -1 at its end.
std::size_t input_files::read_some(std::string& s, std::size_t max)
{
    while (current_ < files_.size()) {
        std::size_t const n = cli::read_some(files_[current_].fd, s, max, files_[current_].name);
        if (n > 0) {
            last_byte_ = static_cast<unsigned char>(s.back());
            return n;
        }
        // A count of 0 also means a stop. Going on would take the cut for the file's end and could
        // add a terminator to a partial record.
        if (input_stopped()) return 0;
        bool const unterminated = last_byte_ >= 0 && last_byte_ != terminator_;
        ++current_;
        last_byte_ = -1;
        // The last file gets no terminator; its end is the end of the stream. The added byte is
        // returned as a read of 1, since 0 would tell the caller that all input has ended.
        if (terminator_ >= 0 && unterminated && current_ < files_.size()) {
            s.push_back(static_cast<char>(terminator_)); // read_some left room
            return 1;
        }
    }
    return 0;
}

bool input_files::readable_now() const noexcept
{
    // Past the last file read_some() returns 0 without waiting, which counts as readable.
    return current_ >= files_.size() || cli::readable_now(files_[current_].fd);
}

long long input_files::remaining_size() const noexcept
{
    long long total = 0;
    for (std::size_t i = current_; i < files_.size(); ++i) {
        long long const size = cli::remaining_size(files_[i].fd);
        if (size < 0) return -1;
        total += size;
    }
    return total;
}

bool input_files::holds(unsigned long long device, unsigned long long inode) const noexcept
{
    for (const file& f : files_) {
        struct stat st;
        if (::fstat(f.fd, &st) == 0 && st.st_dev == device && st.st_ino == inode) return true;
    }
    return false;
}

bool is_an_input(int fd, const std::vector<std::string>& names) noexcept
{
    struct stat file;
    if (::fstat(fd, &file) != 0) return false;
    auto const same = [&](const struct stat& input) {
        return input.st_dev == file.st_dev && input.st_ino == file.st_ino;
    };
    struct stat input;
    if (names.empty()) return ::fstat(STDIN_FILENO, &input) == 0 && same(input);
    for (const std::string& name : names) {
        // stat() follows links, so a link compares as the file it leads to.
        bool const found =
            name == "-" ? ::fstat(STDIN_FILENO, &input) == 0 : ::stat(name.c_str(), &input) == 0;
        if (found && same(input)) return true;
    }
    return false;
}

output_file::output_file(const std::string& path, const input_files& inputs, bool owner_only)
    : name_("output")
{
    if (path.empty()) return;
    name_ = path;
    struct stat st;
    bool const exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) throw setup_error(failure("cannot open", path));
        owned_ = true;
        return;
    }
    if (exists && inputs.holds(st.st_dev, st.st_ino))
        throw setup_error("-o/--output " + path + " is one of the input files");
    target_ = path;
    if (exists) {
        // Through a symbolic link, the file it leads to is replaced.
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved)) target_ = resolved;
    }
    std::size_t const slash = target_.rfind('/');
    std::string const directory = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
    std::string const base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    // A new file gets 0666 less the umask; a replaced one keeps its mode.
    mode_t const mode = owner_only ? 0600 : exists ? st.st_mode & 07777 : 0666;
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
        temporary_ = directory + "." + base + ".textcrypt-" + std::to_string(random() % 1000000);
        int const fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            fd_ = fd;
            owned_ = true;
            break;
        }
        if (errno != EEXIST || attempt == 100) {
            temporary_.clear();
            throw setup_error(failure("cannot create a file beside", path));
        }
    }
    remove_on_second_signal(temporary_.c_str());
    if (exists) {
        [[maybe_unused]] int const owner = ::fchown(fd_, st.st_uid, st.st_gid);
        ::fchmod(fd_, mode);
    }
}

output_file::~output_file()
{
    if (owned_) ::close(fd_);
    if (!temporary_.empty()) {
        remove_on_second_signal(nullptr);
        ::unlink(temporary_.c_str());
    }
}

void output_file::commit()
{
    if (temporary_.empty()) return;
    // The data must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file. A throw from here on leaves temporary_ set until the rename succeeds, so
    // the destructor removes the file.
    if (::fsync(fd_) != 0) throw io_error(failure("writing", name_));
    if (::close(fd_) != 0) {
        // The descriptor is gone even when close() fails, and a second close could hit a reused
        // number.
        owned_ = false;
        throw io_error(failure("writing", name_));
    }
    owned_ = false;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        throw io_error(failure("cannot rename the output into place at", name_));
    // The handler's pointer is withdrawn before clear() changes the string it points into.
    remove_on_second_signal(nullptr);
    temporary_.clear();
    // The rename itself reaches the disk with the directory.
    std::size_t const slash = target_.rfind('/');
    // Here a bare name needs ".", since an empty path cannot be opened.
    std::string const directory = slash == std::string::npos ? "." : target_.substr(0, slash + 1);
    int const dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

int with_files(const std::vector<std::string>& inputs, const std::string& output,
               const std::function<int(input_files&, output_file&)>& run, bool owner_only)
{
    catch_interrupts();
    try {
        input_files in(inputs);
        output_file out(output, in, owner_only);
        return run(in, out);
    } catch (const setup_error& e) {
        report_error(e.what());
        return exit_usage;
    }
}

} // namespace textcrypt::cli
