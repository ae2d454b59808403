// The key search: chunks of the range handed out in order to worker threads,
// each running the chosen kernel (kernels.h) over its chunk and checking the
// kernel's candidates in full; the calling thread reports keys and progress.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "builtin/base_provider_key.h"
#include "cxx/key_material.h"
#include "search/kernels.h"
#include "search/search_driver.h"
#include "search/text_rule.h"
#include "textcrypt.hpp"

namespace textcrypt {
namespace {

// Keys handed to a worker at a time, aligned to multiples of it: small enough
// that a stop request is met within milliseconds, large enough that handing
// out costs nothing. A multiple of the 256 keys that share their first four
// bytes.
constexpr std::uint64_t chunk_keys = 65536;

// The groups' forms turned into the kernel's tables (kernel.h): the first 256
// positions at most (the full check takes the rest of a longer form), and two
// at least, a missing position allowing every byte.
class group_tables {
  public:
    static constexpr std::size_t max_positions = 256;

    group_tables(const std::vector<std::string>& forms,
                 const std::vector<std::vector<std::size_t>>& groups, text_rule rule)
    {
        std::size_t longest = 0;
        for (const std::string& form : forms) longest = std::max(longest, form.size());
        positions_ = std::max<std::size_t>(2, std::min(longest, max_positions));
        fits_.reset(new std::uint64_t[positions_][256]);
        all_ = groups.size() == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << groups.size()) - 1;
        for (std::size_t p = 0; p < positions_; ++p) {
            for (unsigned keystream = 0; keystream < 256; ++keystream) {
                std::uint64_t fits = all_;
                for (std::size_t g = 0; g < groups.size(); ++g) {
                    for (std::size_t const f : groups[g]) {
                        const std::string& form = forms[f];
                        if (p >= form.size()) continue;
                        auto const plain = static_cast<std::uint8_t>(
                            static_cast<std::uint8_t>(form[p]) ^ keystream);
                        bool const allowed =
                            p + 1 == form.size() ? plain == 0 : text_byte_allowed(plain, rule);
                        if (!allowed) fits &= ~(std::uint64_t{1} << g);
                    }
                }
                fits_[p][keystream] = fits;
            }
        }
    }

    keystream_tables tables() const noexcept { return {positions_, fits_.get(), all_}; }

  private:
    std::size_t positions_;
    std::unique_ptr<std::uint64_t[][256]> fits_;
    std::uint64_t all_;
};

// What one worker holds: key material all of it, wiped when it goes.
struct worker_scratch {
    explicit worker_scratch(const search_kernel& kernel)
        : kernel_scratch_size(kernel.scratch_size),
          kernel_scratch(::operator new (kernel_scratch_size, std::align_val_t{64})),
          candidates(new search_candidate[chunk_keys])
    {
    }
    ~worker_scratch()
    {
        secure_wipe(kernel_scratch, kernel_scratch_size);
        ::operator delete (kernel_scratch, std::align_val_t{64});
        secure_wipe(candidates.get(), chunk_keys * sizeof candidates[0]);
        secure_wipe(&material, sizeof material);
        secure_clear(bytes);
    }
    worker_scratch(const worker_scratch&) = delete;
    worker_scratch& operator=(const worker_scratch&) = delete;

    std::size_t kernel_scratch_size;
    void* kernel_scratch;
    std::unique_ptr<search_candidate[]> candidates; // room for a chunk's keys
    key_material material;                          // of a candidate, for its full check
    std::string bytes;                              // a form being decrypted in full
};

class search_plan {
  public:
    search_plan(const search_kernel& kernel, const std::vector<std::string>& forms, text_rule rule)
        : kernel_(kernel), forms_(forms), groups_(group_forms(forms, rule)), rule_(rule),
          tables_(forms, groups_, rule)
    {
    }

    // Adds to `found` the keys of [lo, hi) (at most chunk_keys of them) that
    // open a group, each with the groups it opens.
    void search(std::uint64_t lo, std::uint64_t hi, worker_scratch& scratch,
                std::vector<found_key>& found) const
    {
        keystream_tables const tables = tables_.tables();
        std::size_t const count =
            kernel_.search(scratch.kernel_scratch, tables, lo, hi, scratch.candidates.get());
        for (std::size_t c = 0; c < count; ++c) {
            search_candidate const candidate = scratch.candidates[c];
            std::uint64_t opened = 0;
            for (std::size_t g = 0; g < groups_.size(); ++g)
                if ((candidate.groups >> g & 1) != 0 && opens(candidate.index, g, scratch))
                    opened |= std::uint64_t{1} << g;
            if (opened != 0) found.push_back({candidate.index, opened});
        }
        secure_wipe(scratch.candidates.get(), count * sizeof scratch.candidates[0]);
    }

  private:
    // The candidate checked as a user would: every form of group `g`
    // decrypted in full by the library's own cipher, whatever the kernel and
    // the tables made of it.
    bool opens(std::uint64_t index, std::size_t g, worker_scratch& scratch) const
    {
        std::uint8_t key[base_provider_rc4_key_size] = {};
        for (std::size_t b = 0; b < raw_key_size; ++b)
            key[b] = static_cast<std::uint8_t>(index >> (8 * (raw_key_size - 1 - b)));
        make_key_material(&scratch.material, key, sizeof key);
        secure_wipe(key, sizeof key);
        bool fits = true;
        for (std::size_t const f : groups_[g]) {
            if (!fits) break;
            scratch.bytes.assign(forms_[f]);
            keystream_cursor(scratch.material)
                .apply(reinterpret_cast<std::uint8_t*>(scratch.bytes.data()), scratch.bytes.size());
            fits = is_text(scratch.bytes, rule_);
        }
        return fits;
    }

    const search_kernel& kernel_;
    const std::vector<std::string>& forms_;
    std::vector<std::vector<std::size_t>> groups_;
    text_rule rule_;
    group_tables tables_;
};

constexpr std::uint64_t idle = std::numeric_limits<std::uint64_t>::max();

// What the workers and the calling thread share, under `lock`.
struct shared_search {
    std::mutex lock;
    std::condition_variable changed; // a key found, or a worker ended
    std::uint64_t next;              // the first key no worker has taken
    std::uint64_t last;
    std::vector<std::uint64_t> taken; // per worker: the first key of its chunk, or idle
    std::vector<found_key> found;     // found, not yet reported
    std::uint64_t searched = 0;
    unsigned running = 0;
    bool stopping = false;
    std::exception_ptr error;

    // Every key below it is searched and its keys are in `found` or reported.
    std::uint64_t done_below() const
    {
        std::uint64_t below = next;
        for (std::uint64_t first : taken) below = std::min(below, first);
        return below;
    }
};

// Appends `keys` to `to`, wiping the storage `to` gives up as it grows.
void append_wiped(std::vector<found_key>& to, const std::vector<found_key>& keys)
{
    if (to.capacity() - to.size() < keys.size()) {
        std::vector<found_key> grown;
        grown.reserve(std::max(2 * to.capacity(), to.size() + keys.size()));
        grown.assign(to.begin(), to.end());
        secure_wipe(to.data(), to.capacity() * sizeof to[0]);
        to.swap(grown);
    }
    to.insert(to.end(), keys.begin(), keys.end());
}

// Wipes a vector of found keys' whole storage on every way out.
struct wiped_keys {
    std::vector<found_key>& keys;
    ~wiped_keys() { secure_wipe(keys.data(), keys.capacity() * sizeof keys[0]); }
};

void run_worker(const search_plan& plan, const search_kernel& kernel, shared_search& shared,
                unsigned worker, const std::atomic<bool>* stop)
{
    std::unique_lock lock(shared.lock);
    try {
        auto scratch = std::make_unique<worker_scratch>(kernel);
        std::vector<found_key> found;
        wiped_keys const wipe{found};
        while (!shared.stopping && shared.next < shared.last &&
               !(stop != nullptr && stop->load(std::memory_order_relaxed))) {
            std::uint64_t const lo = shared.next;
            std::uint64_t const hi = std::min((lo / chunk_keys + 1) * chunk_keys, shared.last);
            shared.next = hi;
            shared.taken[worker] = lo;
            lock.unlock();
            plan.search(lo, hi, *scratch, found);
            lock.lock();
            append_wiped(shared.found, found);
            if (!found.empty()) shared.changed.notify_all();
            secure_wipe(found.data(), found.size() * sizeof found[0]);
            found.clear();
            shared.searched += hi - lo;
            shared.taken[worker] = idle;
        }
    } catch (...) {
        // The chunk stays taken: done_below stays below it.
        if (!lock.owns_lock()) lock.lock();
        if (!shared.error) shared.error = std::current_exception();
        shared.stopping = true;
    }
    --shared.running;
    shared.changed.notify_all();
}

// The workers; whichever way the search ends, they are stopped and joined.
class worker_pool {
  public:
    explicit worker_pool(shared_search& shared) : shared_(shared) {}
    ~worker_pool()
    {
        {
            std::lock_guard guard(shared_.lock);
            shared_.stopping = true;
        }
        for (std::thread& thread : threads_) thread.join();
    }
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;

    void start(const search_plan& plan, const search_kernel& kernel, unsigned workers,
               const std::atomic<bool>* stop)
    {
        threads_.reserve(workers);
        for (unsigned w = 0; w < workers; ++w) {
            {
                std::lock_guard guard(shared_.lock);
                ++shared_.running;
            }
            try {
                threads_.emplace_back(run_worker, std::cref(plan), std::cref(kernel),
                                      std::ref(shared_), w, stop);
            } catch (...) {
                std::lock_guard guard(shared_.lock);
                --shared_.running;
                throw;
            }
        }
    }

  private:
    shared_search& shared_;
    std::vector<std::thread> threads_;
};

} // namespace

unsigned search_workers(unsigned jobs, std::uint64_t first, std::uint64_t last) noexcept
{
    unsigned const asked = jobs == 0 ? default_jobs() : std::min(jobs, max_jobs);
    // A range not aligned to chunks touches one more than its size asks for.
    std::uint64_t const chunks = (last - first + chunk_keys - 1) / chunk_keys + 1;
    return static_cast<unsigned>(std::min<std::uint64_t>(asked, chunks));
}

key_search_progress search_keys_on(const search_kernel& kernel,
                                   const std::vector<std::string>& decoded_forms,
                                   std::uint64_t first, std::uint64_t last,
                                   const key_search_options& options)
{
    if (decoded_forms.empty()) throw std::invalid_argument("textcrypt: a key search needs a form");
    if (decoded_forms.size() > max_search_forms)
        throw std::invalid_argument("textcrypt: a key search takes at most 64 forms");
    for (const std::string& form : decoded_forms)
        if (form.empty())
            throw std::invalid_argument("textcrypt: a form of no bytes cannot hold a text");
    if (first > last || last > key_space_size)
        throw std::out_of_range("textcrypt: key range outside 0 to 2^40");

    search_plan const plan(kernel, decoded_forms, options.rule);
    shared_search shared;
    shared.next = first;
    shared.last = last;
    unsigned const workers = search_workers(options.jobs, first, last);
    shared.taken.assign(workers, idle);

    std::vector<found_key> reporting;
    wiped_keys const wipe{reporting};

    key_search_progress progress{};
    {
        worker_pool pool(shared);
        if (first != last) pool.start(plan, kernel, workers, options.stop);
        auto next_report = std::chrono::steady_clock::now() + options.progress_interval;
        std::unique_lock lock(shared.lock);
        for (;;) {
            // The workers see a stop request themselves, and end.
            shared.changed.wait_until(lock, next_report,
                                      [&] { return !shared.found.empty() || shared.running == 0; });
            bool const ended = shared.running == 0;
            // Taken together: every key below done_below is among those now
            // reported, before any progress that names it.
            reporting.swap(shared.found);
            progress = {shared.searched, shared.done_below()};
            if (ended && shared.error) std::rethrow_exception(shared.error);
            lock.unlock();
            if (options.on_key)
                for (const found_key& key : reporting) options.on_key(key);
            secure_wipe(reporting.data(), reporting.size() * sizeof reporting[0]);
            reporting.clear();
            bool report = ended || std::chrono::steady_clock::now() >= next_report;
            bool go_on = true;
            if (report && options.on_progress) go_on = options.on_progress(progress);
            if (report) next_report = std::chrono::steady_clock::now() + options.progress_interval;
            lock.lock();
            if (!go_on) shared.stopping = true;
            if (ended) break;
        }
    }
    return progress;
}

key_search_progress search_keys(const std::vector<std::string>& decoded_forms, std::uint64_t first,
                                std::uint64_t last, const key_search_options& options)
{
    return search_keys_on(chosen_search_kernel(), decoded_forms, first, last, options);
}

} // namespace textcrypt
