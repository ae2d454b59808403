#include "pipeline.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <poll.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "interrupt.h"
#include "io.h"
#include "report.h"
#include "textcrypt.hpp"

namespace textcrypt::cli {
namespace {

constexpr std::size_t read_bytes = 128 * 1024;
constexpr std::size_t npos = std::string::npos;

// Two batches per worker, one being worked on and one waiting, and two more
// for the reader and the writer: every thread busy.
constexpr std::size_t pool_size(unsigned jobs) { return 2 * std::size_t{jobs} + 2; }

// Whole records of the input and what became of them. A batch is with one
// thread at a time: the reader fills it, a worker works on it, the writer
// writes it and gives it back. The worker wipes the storage that held texts
// as it goes (the input once worked on, the output before it is reused), so
// that the wiping is shared out and the writer, the one thread every batch
// passes through, has none of it.
struct batch {
    // The reader's
    std::string input;
    std::size_t passthrough = 0;   // leading bytes copied as they are (a CSV header)
    bool last = false;             // no batch follows
    std::exception_ptr read_error; // reading failed after this batch's input
    // The worker's
    std::size_t input_size = 0; // of the input, wiped once worked on
    std::string output;
    batch_result result;
    std::exception_ptr work_error;
    std::atomic<bool> done{false}; // set by the worker once output and result are in
    // Whoever has the batch
    std::size_t counted = 0; // its storage as last counted in the budget

    // Back to the reader; the input is wiped already, the output will be.
    void reset()
    {
        passthrough = 0;
        last = false;
        read_error = nullptr;
        result.clear();
        work_error = nullptr;
        done = false;
    }

    void wipe()
    {
        secure_clear(input);
        secure_clear(output);
    }
};

// Batches handed from one thread to another, first in, first out. Holds at
// most `capacity` (the pool's size), so it never allocates after its start.
class batch_queue {
  public:
    explicit batch_queue(std::size_t capacity) : ring_(capacity) {}

    void put(batch* b)
    {
        {
            std::lock_guard lock(mutex_);
            ring_[(first_ + count_) % ring_.size()] = b;
            ++count_;
        }
        ready_.notify_one();
    }

    // The next batch, waiting for one; nullptr once the queue is shut down.
    batch* take()
    {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return shut_ || count_ > 0; });
        if (shut_) return nullptr;
        batch* b = ring_[first_];
        first_ = (first_ + 1) % ring_.size();
        --count_;
        return b;
    }

    void shut_down()
    {
        {
            std::lock_guard lock(mutex_);
            shut_ = true;
        }
        ready_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<batch*> ring_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    bool shut_ = false;
};

// The storage the batches hold (their input and output strings' capacity),
// against pipeline_storage_budget. Each thread counts a batch's storage again
// while it has it; the reader waits for room before it reads more.
class storage_budget {
  public:
    // Counts the storage of `b` again, as it is now.
    void recount(batch& b)
    {
        std::size_t const now = b.input.capacity() + b.output.capacity();
        {
            std::lock_guard lock(mutex_);
            held_ = held_ - b.counted + now;
        }
        if (now < b.counted) room_.notify_one();
        b.counted = now;
    }

    // Whether the batches hold more than the budget.
    bool exceeded()
    {
        std::lock_guard lock(mutex_);
        return held_ > pipeline_storage_budget;
    }

    // Waits until the batches hold less than the budget, or none is handed
    // on (a record larger than the budget then goes through alone), or the
    // budget is shut down.
    void wait_for_room()
    {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return shut_ || out_ == 0 || held_ < pipeline_storage_budget; });
    }

    // A batch goes from the reader to the workers, and back once written.
    void handed_on()
    {
        std::lock_guard lock(mutex_);
        ++out_;
    }

    void given_back()
    {
        {
            std::lock_guard lock(mutex_);
            --out_;
        }
        room_.notify_one();
    }

    void shut_down()
    {
        {
            std::lock_guard lock(mutex_);
            shut_ = true;
        }
        room_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable room_;
    std::size_t held_ = 0;
    std::size_t out_ = 0; // batches handed on and not given back
    bool shut_ = false;
};

class batch_pipeline {
  public:
    batch_pipeline(input_files& in, const output_file& out, const pipeline_settings& settings,
                   const record_cipher& cipher, progress& shown);
    ~batch_pipeline(); // stops the threads, waits for them, wipes the batches

    pipeline_result run(std::string& initial, std::size_t passthrough);

  private:
    void start(const std::string& what, std::function<void()> body);
    void read(std::string& initial, std::size_t passthrough);
    void take_interrupts_until_the_end() noexcept;
    bool fill(batch& b, boundary_scanner& scanner, std::size_t& boundary);
    void hand_on(batch* b);
    void work();
    pipeline_result write();
    int account(const batch& b);

    const pipeline_settings settings_;
    const record_cipher& cipher_;
    std::vector<std::unique_ptr<batch>> pool_;
    std::vector<std::thread> threads_;
    // Becomes readable when the run ends (the destructor closes its write end).
    int end_pipe_[2] = {-1, -1};

    batch_queue free_;     // writer to reader: batches to fill
    batch_queue to_work_;  // reader to workers
    batch_queue in_order_; // reader to writer: the same batches, in input order
    storage_budget budget_;

    input_files& in_; // the reader's

    // The writer's
    const output_file& out_;
    progress& shown_;
    std::uint64_t records_ = 0;
    std::uint64_t lines_ = 0;
    std::uint64_t bytes_ = 0;
};

batch_pipeline::batch_pipeline(input_files& in, const output_file& out,
                               const pipeline_settings& settings, const record_cipher& cipher,
                               progress& shown)
    : settings_(settings), cipher_(cipher), free_(pool_size(settings.jobs)),
      to_work_(pool_size(settings.jobs)), in_order_(pool_size(settings.jobs)), in_(in), out_(out),
      shown_(shown)
{
    for (std::size_t i = 0; i < pool_size(settings.jobs); ++i) {
        pool_.push_back(std::make_unique<batch>());
        free_.put(pool_.back().get());
    }
    if (::pipe2(end_pipe_, O_CLOEXEC) != 0) end_pipe_[0] = end_pipe_[1] = -1;
}

batch_pipeline::~batch_pipeline()
{
    stop_input();
    if (end_pipe_[1] >= 0) ::close(end_pipe_[1]);
    free_.shut_down();
    to_work_.shut_down();
    in_order_.shut_down();
    budget_.shut_down();
    for (std::thread& t : threads_) t.join();
    if (end_pipe_[0] >= 0) ::close(end_pipe_[0]);
    for (auto& b : pool_) b->wipe();
    shown_.clear();
}

void batch_pipeline::start(const std::string& what, std::function<void()> body)
{
    try {
        threads_.emplace_back(std::move(body));
    } catch (const std::system_error& e) {
        throw std::runtime_error("cannot start " + what + ": " + e.what());
    }
}

pipeline_result batch_pipeline::run(std::string& initial, std::size_t passthrough)
{
    interrupts_held_back const only_the_reader_takes_them;
    start("the thread that reads the input", [&] { read(initial, passthrough); });
    for (unsigned i = 1; i <= settings_.jobs; ++i)
        start("worker thread " + std::to_string(i) + " of " + std::to_string(settings_.jobs) +
                  " (-j/--jobs sets fewer)",
              [this] { work(); });
    return write();
}

void batch_pipeline::read(std::string& initial, std::size_t passthrough)
{
    take_interrupts();
    boundary_scanner scanner(settings_.framing);
    batch* b = free_.take();
    if (!b) return;
    std::size_t boundary = npos; // just past the last whole record in b->input
    try {
        append_wiped(b->input, initial);
        secure_clear(initial);
        b->passthrough = passthrough;
        boundary = scanner.last_boundary(b->input, 0);
        while (fill(*b, scanner, boundary)) {
            batch* next = free_.take();
            if (!next) return;
            append_wiped(next->input, std::string_view(b->input).substr(boundary));
            b->input.resize(boundary);
            budget_.recount(*next);
            hand_on(b);
            b = next;
            boundary = npos;
        }
    } catch (...) {
        b->read_error = std::current_exception();
    }
    if (b->read_error || input_stopped()) {
        // Only whole records go on; what follows stays in the storage, which
        // is wiped with the batch.
        std::size_t const whole = boundary == npos ? b->passthrough : boundary;
        b->input.resize(std::max(whole, b->passthrough));
    }
    b->last = true;
    hand_on(b);
    take_interrupts_until_the_end();
}

// The ending signals reach the reader alone, so it stays, waiting in a call
// that a signal interrupts, until the run ends: the input may all be read
// while the writer still waits on a full pipe, and a second signal must end
// that run at once, by that signal.
void batch_pipeline::take_interrupts_until_the_end() noexcept
{
    pollfd end = {end_pipe_[0], POLLIN, 0};
    while (end.fd >= 0 && ::poll(&end, 1, -1) < 0 && errno == EINTR) {
    }
}

// Reads into `b` until it holds whole records and is full or the input has
// nothing more for now: then true. False once the input has ended or is
// stopped, or when the record being read can only fail.
bool batch_pipeline::fill(batch& b, boundary_scanner& scanner, std::size_t& boundary)
{
    for (;;) {
        std::size_t const batch_bytes = settings_.batch_bytes;
        if (boundary != npos && (b.input.size() >= batch_bytes || !in_.readable_now())) return true;
        budget_.wait_for_room();
        std::size_t const from = b.input.size();
        std::size_t const read = in_.read_some(b.input, std::min(read_bytes, batch_bytes));
        budget_.recount(b);
        if (read == 0) return false;
        std::size_t const found = scanner.last_boundary(b.input, from);
        if (found != npos) boundary = found;
        // A line holding a NUL fails whatever it holds besides, and stops the
        // run: it goes on as it is instead of being read to its end, which may
        // lie hundreds of megabytes on.
        if (settings_.framing.kind == framing::lines && !settings_.keep_going) {
            std::size_t const tail = std::max(from, boundary == npos ? 0 : boundary);
            if (std::memchr(b.input.data() + tail, '\0', b.input.size() - tail)) return false;
        }
    }
}

void batch_pipeline::hand_on(batch* b)
{
    budget_.recount(*b);
    budget_.handed_on();
    in_order_.put(b);
    to_work_.put(b);
}

void batch_pipeline::work()
{
    batch_processor processor(settings_.framing, cipher_, settings_.keep_going);
    while (batch* b = to_work_.take()) {
        secure_clear(b->output);
        try {
            processor.process(b->input, b->passthrough, b->output, b->result);
        } catch (...) {
            b->work_error = std::current_exception();
        }
        b->input_size = b->input.size();
        secure_clear(b->input);
        budget_.recount(*b);
        b->done = true;
        b->done.notify_all();
    }
}

pipeline_result batch_pipeline::write()
{
    int status = exit_done;
    for (;;) {
        batch* b = in_order_.take();
        b->done.wait(false);
        // Work that failed may have left part of a record in the output.
        if (b->work_error) std::rethrow_exception(b->work_error);
        shown_.clear_for(out_.fd());
        write_all(out_.fd(), b->output, out_.name());
        status = worse(status, account(*b));
        if (b->read_error) std::rethrow_exception(b->read_error);
        records_ += b->result.records;
        lines_ += b->result.lines;
        bytes_ += b->input_size;
        shown_.update(records_, bytes_);
        bool const stopped = b->result.stopped;
        bool const last = b->last;
        b->reset();
        if (budget_.exceeded()) {
            // Storage kept beyond the budget would stay with the batch while
            // it waits to be filled again (the input is wiped already).
            release_wiped(b->output);
            std::string().swap(b->input);
            budget_.recount(*b);
        }
        budget_.given_back();
        free_.put(b);
        if (stopped || last) return {status, !stopped && interrupting_signal() == 0};
    }
}

// Reports the failures of the next batch in order; returns its status.
int batch_pipeline::account(const batch& b)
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
        report_error(malformed_csv(lines_ + b.result.malformed_line, b.result.malformed_what));
        status = exit_failed;
    }
    return status;
}

} // namespace

pipeline_result run_pipeline(input_files& in, const output_file& out, std::string& initial,
                             std::size_t passthrough, const pipeline_settings& settings,
                             const record_cipher& cipher, progress& shown)
{
    batch_pipeline pipeline(in, out, settings, cipher, shown);
    return pipeline.run(initial, passthrough);
}

} // namespace textcrypt::cli
