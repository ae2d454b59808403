#include "batch.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

namespace textcrypt::python {
namespace {

// A thread costs some tens of microseconds to start, the time of about a
// thousand short records: smaller slices are not worth one.
constexpr std::size_t records_per_thread = 1024;

// Runs work(begin, end) over contiguous slices of [0, count), one thread per
// slice, the calling thread taking the first. A slice whose thread cannot be
// started runs on the calling thread. Rethrows the first exception a slice threw.
template <class Work> void run_sliced(std::size_t count, unsigned jobs, const Work& work)
{
    std::size_t slices = (count + records_per_thread - 1) / records_per_thread;
    if (slices > jobs) slices = jobs;
    if (slices <= 1) {
        work(std::size_t{0}, count);
        return;
    }
    std::vector<std::exception_ptr> errors(slices);
    auto run = [&](std::size_t slice) {
        try {
            work(count * slice / slices, count * (slice + 1) / slices);
        } catch (...) {
            errors[slice] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(slices - 1);
    for (std::size_t slice = 1; slice < slices; ++slice) {
        try {
            threads.emplace_back(run, slice);
        } catch (const std::system_error&) {
            run(slice);
        }
    }
    run(0);
    for (std::thread& thread : threads) thread.join();
    for (const std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);
}

} // namespace

packed_forms encrypt_all(const pass_phrase_key& key, const std::vector<std::string_view>& texts,
                         unsigned jobs)
{
    packed_forms forms;
    std::size_t const count = texts.size();
    forms.offsets.reserve(count + 1);
    forms.offsets.push_back(0);
    for (std::string_view text : texts)
        forms.offsets.push_back(forms.offsets.back() + pass_phrase_key::form_length(text.size()) +
                                1);
    forms.bytes.resize(forms.offsets.back());
    run_sliced(count, jobs, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            key.encrypt(texts[i], forms.bytes.data() + forms.offsets[i]);
    });
    return forms;
}

// Its worker writes `done` while the taker reads the rest: they are kept on
// cache lines of their own.
struct alignas(64) decryption::slice {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string texts; // text of form i at places[i - begin].offset
    std::vector<place> places;
    std::exception_ptr error;                     // set before done reaches the end
    alignas(64) std::atomic<std::size_t> done{0}; // forms [begin, begin + done) have their results
};

namespace {

// Slices as the workers take them, in order: small, so that the first
// results come at once and the calling thread, which takes results faster
// than one worker makes them but more slowly than all of them do, finds the
// slice it reaches done; large enough that taking one costs little beside
// its work.
constexpr std::size_t records_per_slice = 2048;
// Results are handed over this many at a time (an atomic store and a wake-up each).
constexpr std::size_t handed_over_every = 256;
constexpr std::size_t prefetch_distance = 8;

} // namespace

decryption::decryption(const pass_phrase_key& key, const std::vector<std::string_view>& forms,
                       bool lenient, unsigned jobs)
    : key_(key), forms_(forms), lenient_(lenient)
{
    std::size_t const count = forms.size();
    slice_count_ = count == 0 ? 1 : (count + records_per_slice - 1) / records_per_slice;
    slices_.reset(new slice[slice_count_]);
    for (std::size_t k = 0; k < slice_count_; ++k) {
        slices_[k].begin = std::min(count, k * records_per_slice);
        slices_[k].end = std::min(count, (k + 1) * records_per_slice);
    }
    // A batch worth a thread gets workers: one a slice, up to `jobs`.
    if (count > records_per_thread) workers_.resize(std::min(slice_count_, std::size_t{jobs}));
}

decryption::~decryption()
{
    stop_.store(true, std::memory_order_relaxed);
    join();
    for (std::size_t k = 0; k < slice_count_; ++k) {
        give_back(slices_[k].texts); // those no worker gave back
        give_back(slices_[k].places);
    }
}

// The calling thread builds the results as they come, and starting a thread
// costs it some tens of microseconds: it starts two, the first worker and the
// second, which starts all the others before its own work. With no thread
// started, the batch is decrypted here and now.
void decryption::start()
{
    bool started = false;
    if (!workers_.empty()) started = start_worker(0, false);
    if (workers_.size() > 1) started = start_worker(1, true) || started;
    if (!started) run_worker();
}

bool decryption::start_worker(std::size_t k, bool starts_others)
{
    try {
        workers_[k] = std::thread([this, k, starts_others] {
            if (starts_others)
                for (std::size_t other = 2; other < workers_.size(); ++other)
                    start_worker(other, false);
            run_worker();
            ended_.wait(false, std::memory_order_acquire);
            if (stop_.load(std::memory_order_relaxed)) return;
            for (std::size_t s = k; s < slice_count_; s += workers_.size()) {
                give_back(slices_[s].texts);
                give_back(slices_[s].places);
            }
        });
        return true;
    } catch (const std::system_error&) {
        return false; // the others take its slices
    }
}

void decryption::run_worker() noexcept
{
    for (;;) {
        std::size_t const k = next_to_work_.fetch_add(1, std::memory_order_relaxed);
        if (k >= slice_count_ || stop_.load(std::memory_order_relaxed)) return;
        work(slices_[k]);
    }
}

// Once every result is taken, no worker touches a slice again: they wipe the
// texts and hand their storage back, a share each, beside the calling thread.
// Otherwise some may still be at work: they are stopped, and the destructor
// wipes what they leave. The workers are joined in their order: once the
// second has ended, the threads it started are all in place.
void decryption::join() noexcept
{
    if (next_ != forms_.size()) stop_.store(true, std::memory_order_relaxed);
    ended_.store(true, std::memory_order_release);
    ended_.notify_all();
    for (std::thread& worker : workers_)
        if (worker.joinable()) worker.join();
}

void decryption::work(slice& s) noexcept
{
    std::size_t const count = s.end - s.begin;
    try {
        std::size_t size = 0;
        for (std::size_t i = s.begin; i < s.end; ++i)
            size += pass_phrase_key::decrypted_room(forms_[i].size());
        // The storage of a reused string grows wiped, whatever it held before.
        s.texts = reused<std::string>();
        reserve_wiped(s.texts, size);
        s.texts.resize(size);
        s.places = reused<std::vector<place>>();
        s.places.resize(count);
        std::size_t at = 0;
        for (std::size_t k = 0; k < count && !stop_.load(std::memory_order_relaxed); ++k) {
            std::string_view const form = forms_[s.begin + k];
            // The forms lie anywhere in memory: ask for the ones ahead early,
            // both ends (a form in a str starts further into its object).
            if (k + prefetch_distance < count) {
                std::string_view const ahead = forms_[s.begin + k + prefetch_distance];
                __builtin_prefetch(ahead.data());
                __builtin_prefetch(ahead.data() + ahead.size());
            }
            auto const length = key_.decrypt_text(form, s.texts.data() + at, lenient_);
            s.places[k] = {at, length ? *length : no_text};
            at += pass_phrase_key::decrypted_room(form.size());
            if ((k + 1) % handed_over_every == 0) {
                s.done.store(k + 1, std::memory_order_release);
                s.done.notify_all();
            }
        }
    } catch (...) {
        s.error = std::current_exception();
    }
    s.done.store(count, std::memory_order_release);
    s.done.notify_all();
}

// A worker's exception (memory exhausted) shows in two steps: its slice's
// remaining forms come here without places, as failed forms (None in their
// places, or the first of them ends the taking), and then finish() rethrows
// the exception, which is what the caller gets instead of the list.
decryption::results decryption::ready() noexcept
{
    const slice& s = slices_[next_slice_];
    std::size_t const done = s.done.load(std::memory_order_acquire);
    results r;
    r.count = s.begin + done - next_;
    if (r.count != 0 && !s.error) {
        r.texts = s.texts.data();
        r.places = s.places.data() + (next_ - s.begin);
    }
    return r;
}

void decryption::wait() const noexcept
{
    const slice& s = slices_[next_slice_];
    for (std::size_t done; (done = s.done.load(std::memory_order_acquire)) <= next_ - s.begin;)
        s.done.wait(done, std::memory_order_acquire);
}

void decryption::taken(std::size_t count) noexcept
{
    next_ += count;
    if (next_ == slices_[next_slice_].end && next_slice_ + 1 < slice_count_) ++next_slice_;
}

void decryption::finish()
{
    join();
    for (std::size_t k = 0; k < slice_count_; ++k)
        if (slices_[k].error) std::rethrow_exception(slices_[k].error);
}

namespace {

constexpr std::size_t kept_storage = std::size_t{64} << 20;

// The storage a buffer holds beyond an empty one's: a string's few characters
// inside the object are not worth keeping, and kept they would be taken in
// place of a buffer of megabytes.
template <class Buffer> std::size_t storage_of(const Buffer& buffer) noexcept
{
    return (buffer.capacity() - Buffer().capacity()) * sizeof(typename Buffer::value_type);
}

template <class Buffer> class buffer_pool {
  public:
    Buffer take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (buffers_.empty()) return Buffer();
        Buffer buffer = std::move(buffers_.back());
        buffers_.pop_back();
        kept_ -= storage_of(buffer);
        return buffer;
    }

    void keep(Buffer& buffer) noexcept
    {
        std::size_t const storage = storage_of(buffer);
        std::lock_guard<std::mutex> lock(mutex_);
        if (storage == 0 || kept_ + storage > kept_storage) return;
        try {
            buffers_.push_back(std::move(buffer));
            kept_ += storage;
        } catch (const std::bad_alloc&) {
            // not kept, then
        }
    }

#ifdef TEXTCRYPT_PYTHON_TEST_HOOKS
    std::pair<std::size_t, bool> holds(std::string_view bytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bool found = false;
        for (const Buffer& buffer : buffers_) {
            std::string_view const storage(buffer.data(), buffer.capacity());
            found = found || storage.find(bytes) != std::string_view::npos;
        }
        return {kept_, found};
    }
#endif

  private:
    std::mutex mutex_;
    std::vector<Buffer> buffers_;
    std::size_t kept_ = 0;
};

// A pool is never destroyed. The interpreter's exit runs the static
// destructors while daemon threads may still be inside a batch, where they
// go on without the GIL and give their buffers back as they are ended: a
// destroyed pool would take those into freed memory (a double free). What a
// pool keeps at exit holds no text (give_back wipes it first) and goes with
// the process.
template <class Buffer> buffer_pool<Buffer>& pool_of()
{
    alignas(buffer_pool<Buffer>) static unsigned char storage[sizeof(buffer_pool<Buffer>)];
    static buffer_pool<Buffer>* const pool = new (storage) buffer_pool<Buffer>();
    return *pool;
}

template <class Buffer> void empty(Buffer& buffer) noexcept { buffer.clear(); }
template <> void empty(std::string& buffer) noexcept { secure_clear(buffer); }

} // namespace

template <class Buffer> Buffer reused() { return pool_of<Buffer>().take(); }

template <class Buffer> void give_back(Buffer& buffer) noexcept
{
    empty(buffer);
    pool_of<Buffer>().keep(buffer);
    Buffer().swap(buffer); // what was not kept goes now (wiped)
}

#ifdef TEXTCRYPT_PYTHON_TEST_HOOKS
std::pair<std::size_t, bool> pooled_strings_hold(std::string_view bytes)
{
    return pool_of<std::string>().holds(bytes);
}
#endif

template std::string reused<std::string>();
template void give_back<std::string>(std::string&) noexcept;
template std::vector<std::string_view> reused<std::vector<std::string_view>>();
template void give_back<std::vector<std::string_view>>(std::vector<std::string_view>&) noexcept;
template std::vector<void*> reused<std::vector<void*>>();
template void give_back<std::vector<void*>>(std::vector<void*>&) noexcept;
template std::vector<decryption::place> reused<std::vector<decryption::place>>();
template void give_back<std::vector<decryption::place>>(std::vector<decryption::place>&) noexcept;

} // namespace textcrypt::python
