// The input and output of a run: the files named on the command line, or
// standard input and output.
//
// Several input files are read in turn as one stream of records; a file whose
// last record lacks its terminator ends that record all the same, so that it
// does not run into the next file's first one. An output file is written
// under a temporary name beside it and renamed into place by commit(): a run
// that fails or is interrupted leaves the file as it was.
#ifndef TEXTCRYPT_CLI_FILES_H
#define TEXTCRYPT_CLI_FILES_H

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace textcrypt::cli {

// A file cannot be used as asked: a setup error (exit status 2).
class setup_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class input_files {
  public:
    // Opens each of `names` in order ("-" is standard input; no names at all
    // is standard input alone). Throws setup_error naming a file that cannot
    // be opened.
    explicit input_files(const std::vector<std::string>& names);
    ~input_files(); // closes the files it opened

    input_files(const input_files&) = delete;
    input_files& operator=(const input_files&) = delete;

    // The byte that ends a record, added after a file whose last byte is
    // another one; none by default.
    void end_each_file_with(char terminator) noexcept;

    // As read_some() in io.h, over the files in turn; 0 once the last has
    // ended or the input is stopped. Throws io_error naming the file.
    std::size_t read_some(std::string& s, std::size_t max);

    // Whether read_some() would not wait now.
    bool readable_now() const noexcept;

    // The bytes left to read in all the files, or -1 if one of them is not a
    // regular file.
    long long remaining_size() const noexcept;

    // Whether one of the files is the file with this device and inode.
    bool holds(unsigned long long device, unsigned long long inode) const noexcept;

  private:
    void close_files() noexcept;

    struct file {
        int fd;
        std::string name; // as given; "standard input" for -
    };
    std::vector<file> files_;
    std::size_t current_ = 0;
    int terminator_ = -1;
    int last_byte_ = -1; // of the current file so far, -1 before its first
};

class output_file {
  public:
    // An empty `path` is standard output. Else creates a new file beside
    // `path`, with no other process's file in the way (O_EXCL), with the mode
    // of the file at `path` if there is one or else that of a new file, or
    // with `owner_only` mode 0600 whatever those are (for secrets, such as
    // the keys recover finds: the mode is the file's from its creation on,
    // so no other user can open it even while it is empty); a path that is
    // not a regular file (/dev/null, a pipe) is written in place. Throws
    // setup_error if `path` is one of `inputs` (the same file, by device and
    // inode) or cannot be created.
    output_file(const std::string& path, const input_files& inputs, bool owner_only = false);
    ~output_file(); // removes the temporary file unless committed

    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    int fd() const noexcept { return fd_; }
    const std::string& name() const noexcept { return name_; } // for messages

    // Flushes the file to the disk and renames it into place. Throws
    // io_error.
    void commit();

  private:
    std::string name_;      // "output" for standard output
    std::string target_;    // where commit() puts the file
    std::string temporary_; // empty when written in place
    int fd_ = 1;
    bool owned_ = false; // fd_ is to be closed
};

// Whether the file open on `fd` is one of the inputs named in `names` (as
// input_files takes them: none, or "-", is standard input), by device and
// inode, whatever name it was opened by (/dev/stdin, a link). An input that
// cannot be found is none.
bool is_an_input(int fd, const std::vector<std::string>& names) noexcept;

// Catches interrupts (interrupt.h), opens the input files and the output
// (`owner_only` as output_file takes it) and returns what `run` returns for
// them. A file that cannot be used is reported as a setup error: status 2.
int with_files(const std::vector<std::string>& inputs, const std::string& output,
               const std::function<int(input_files&, output_file&)>& run, bool owner_only = false);

} // namespace textcrypt::cli

#endif
