#include "cli/pipeline.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cli/io.h"
#include "cli/report.h"
#include "cli/wiping.h"

namespace textcrypt::cli {
namespace {

// A batch holds some 128 KiB of records: large enough that handing it between
// threads costs nothing beside the work on it, small enough that a few per
// worker keep every worker busy on inputs of a few megabytes.
constexpr std::size_t batch_bytes = 128 * 1024;
constexpr std::size_t read_bytes = 128 * 1024;

struct batch {
    std::string input;
    std::string output;
    std::size_t passthrough = 0;
    bool final = false;     // the last batch: the input ended, or reading failed
    std::string read_error; // non-empty: reading failed after this batch's input
    std::string work_error; // non-empty: the work on it failed (memory)
    bool done = false;
    batch_result result;

    void reset()
    {
        input.clear();
        output.clear();
        passthrough = 0;
        final = false;
        read_error.clear();
        work_error.clear();
        done = false;
        result.clear();
    }
};

class ordered_run {
  public:
    ordered_run(int in_fd, int out_fd, const pipeline_settings& settings,
                const record_cipher& cipher, progress& shown);
    ~ordered_run();

    int run(std::string& initial, std::size_t passthrough);

  private:
    batch* acquire();
    void submit(batch* b);
    void read_input(std::string* initial, std::size_t passthrough);
    enum class input_state { readable, not_yet, stopping };
    input_state poll_input(bool wait);
    void work();
    int write_output();
    int account(const batch& b);
    void stop();

    int in_fd_;
    int out_fd_;
    pipeline_settings settings_;
    const record_cipher& cipher_;
    progress& shown_;

    std::vector<std::unique_ptr<batch>> pool_;
    std::mutex mutex_;
    std::condition_variable freed_, queued_, finished_;
    std::vector<batch*> free_;
    std::deque<batch*> queue_;
    std::vector<batch*> in_order_; // by sequence number modulo the pool's size
    std::size_t submitted_ = 0;
    bool reading_done_ = false;
    bool stopping_ = false;
    int wake_[2] = {-1, -1}; // written to when stopping, to end a blocked read

    std::uint64_t records_ = 0;
    std::uint64_t lines_ = 0;
    std::uint64_t bytes_ = 0;
};

ordered_run::ordered_run(int in_fd, int out_fd, const pipeline_settings& settings,
                         const record_cipher& cipher, progress& shown)
    : in_fd_(in_fd), out_fd_(out_fd), settings_(settings), cipher_(cipher), shown_(shown)
{
    std::size_t const size = 2 * static_cast<std::size_t>(settings.jobs) + 2;
    for (std::size_t i = 0; i < size; ++i) {
        pool_.push_back(std::make_unique<batch>());
        free_.push_back(pool_.back().get());
    }
    in_order_.assign(size, nullptr);
    if (::pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
}

ordered_run::~ordered_run()
{
    for (auto& b : pool_) {
        secure_clear(b->input);
        secure_clear(b->output);
    }
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

batch* ordered_run::acquire()
{
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return stopping_ || !free_.empty(); });
    if (stopping_) return nullptr;
    batch* b = free_.back();
    free_.pop_back();
    b->reset();
    return b;
}

void ordered_run::submit(batch* b)
{
    {
        std::lock_guard lock(mutex_);
        in_order_[submitted_ % in_order_.size()] = b;
        ++submitted_;
        queue_.push_back(b);
        if (b->final) reading_done_ = true;
    }
    queued_.notify_one();
}

void ordered_run::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    freed_.notify_all();
    queued_.notify_all();
    finished_.notify_all();
    if (wake_[1] >= 0) {
        char const byte = 0;
        [[maybe_unused]] ssize_t n = ::write(wake_[1], &byte, 1);
    }
}

// Waits until the input can be read, or for no time at all if `wait` is
// false. Returns readable, not yet (only when not waiting), or stopping.
ordered_run::input_state ordered_run::poll_input(bool wait)
{
    if (wake_[0] < 0) return input_state::readable;
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    for (;;) {
        int const n = ::poll(fds, 2, wait ? -1 : 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return input_state::readable; // let read() report it
        if (fds[1].revents) return input_state::stopping;
        return n == 0 ? input_state::not_yet : input_state::readable;
    }
}

void ordered_run::read_input(std::string* initial, std::size_t passthrough)
{
    boundary_scanner scanner(settings_.framing);
    batch* current = acquire();
    if (!current) return;
    append_wiped(current->input, *initial);
    secure_clear(*initial);
    current->passthrough = passthrough;
    std::size_t boundary = scanner.last_boundary(current->input, 0);
    try {
        for (;;) {
            // A full batch goes on; so does a partial one when the input has
            // nothing more for now, so that records from a slow writer are not
            // held back (and a failure among them is reported at once).
            input_state state = input_state::not_yet;
            bool polled = false;
            if (boundary != std::string::npos && current->input.size() < batch_bytes) {
                state = poll_input(false);
                polled = true;
            }
            if (boundary != std::string::npos &&
                (current->input.size() >= batch_bytes || state == input_state::not_yet)) {
                batch* next = acquire();
                if (!next) {
                    // Stopping: hand the batch on so the writer can let it go.
                    current->final = true;
                    submit(current);
                    return;
                }
                append_wiped(next->input, std::string_view(current->input).substr(boundary));
                current->input.resize(boundary);
                submit(current);
                current = next;
                boundary = std::string::npos;
                continue;
            }
            if (!polled || state == input_state::not_yet) state = poll_input(true);
            if (state == input_state::stopping) break;
            std::size_t const from = current->input.size();
            if (read_some(in_fd_, current->input, read_bytes) == 0) break;
            std::size_t const found = scanner.last_boundary(current->input, from);
            if (found != std::string::npos) boundary = found;
        }
    } catch (const io_error& e) {
        current->read_error = e.what();
    } catch (const std::exception& e) {
        current->read_error = e.what();
    }
    current->final = true;
    submit(current);
}

void ordered_run::work()
{
    batch_processor processor(settings_.framing, cipher_, settings_.keep_going);
    for (;;) {
        batch* b = nullptr;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            b = queue_.front();
            queue_.pop_front();
        }
        try {
            processor.process(b->input, b->passthrough, b->output, b->result);
        } catch (const std::exception& e) {
            b->work_error = e.what();
        }
        {
            std::lock_guard lock(mutex_);
            b->done = true;
        }
        finished_.notify_all();
    }
}

// Reports the failures of the next batch in order; returns its status.
int ordered_run::account(const batch& b)
{
    int status = exit_done;
    for (const record_failure& f : b.result.failures) {
        shown_.clear();
        report_record_error(describe_failure(settings_.framing, f, records_, lines_),
                            is_decryption_failure(f.status));
        status = worse(status, is_decryption_failure(f.status) ? exit_undecryptable : exit_failed);
    }
    if (b.result.malformed) {
        shown_.clear();
        report_error("line " + std::to_string(lines_ + b.result.malformed_line) +
                     ": malformed CSV: " + b.result.malformed_what);
        status = exit_failed;
    }
    if (!b.work_error.empty()) {
        shown_.clear();
        report_error(b.work_error);
        status = exit_failed;
    }
    if (!b.read_error.empty()) {
        shown_.clear();
        report_error(b.read_error);
        status = exit_failed;
    }
    return status;
}

int ordered_run::write_output()
{
    int status = exit_done;
    for (std::size_t next = 0;; ++next) {
        batch* b = nullptr;
        {
            std::unique_lock lock(mutex_);
            std::size_t const slot = next % in_order_.size();
            finished_.wait(lock, [&] {
                return submitted_ > next && in_order_[slot] && in_order_[slot]->done;
            });
            b = in_order_[slot];
            in_order_[slot] = nullptr;
        }
        try {
            write_all(out_fd_, b->output);
        } catch (const output_closed&) {
            return exit_failed;
        } catch (const io_error& e) {
            shown_.clear();
            report_error(e.what());
            return exit_failed;
        }
        status = worse(status, account(*b));
        records_ += b->result.records;
        lines_ += b->result.lines;
        bytes_ += b->input.size();
        shown_.update(records_, bytes_);
        bool const last = b->final || b->result.stopped || !b->work_error.empty();
        {
            std::lock_guard lock(mutex_);
            free_.push_back(b);
        }
        freed_.notify_one();
        if (last) return status;
    }
}

int ordered_run::run(std::string& initial, std::size_t passthrough)
{
    std::vector<std::thread> workers;
    int status = exit_failed;
    {
        std::thread reader([&] { read_input(&initial, passthrough); });
        try {
            for (unsigned i = 0; i < settings_.jobs; ++i) workers.emplace_back([&] { work(); });
            status = write_output();
        } catch (...) {
            stop();
            reader.join();
            for (auto& w : workers) w.join();
            throw;
        }
        stop();
        reader.join();
    }
    for (auto& w : workers) w.join();
    shown_.clear();
    return status;
}

} // namespace

int run_pipeline(int in_fd, int out_fd, std::string& initial, std::size_t passthrough,
                 const pipeline_settings& settings, const record_cipher& cipher, progress& shown)
{
    ordered_run run(in_fd, out_fd, settings, cipher, shown);
    return run.run(initial, passthrough);
}

} // namespace textcrypt::cli
