// The key search: chunks of the range handed out in order to worker threads,
// each trying eight keys at a time with the batch kernel (key_schedules.h);
// the calling thread reports keys and progress.
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "cxx/key_material.h"
#include "search/text_rule.h"
#include "builtin/base_provider_key.h"
#include "search/key_schedules.h"
#include "textcrypt.hpp"
#include "textcrypt.hpp"

namespace textcrypt {
namespace {

// Keys handed to a worker at a time, aligned to multiples of it: small enough
// that a stop request is met within milliseconds, large enough that handing
// out costs nothing. A multiple of the batch's 8 and of the 256 keys that
// share their first four bytes.
constexpr std::uint64_t chunk_keys = 65536;
constexpr std::size_t lanes = TEXTCRYPT_BATCH_LANES;

// The forms turned into one table per keystream position: which keystream
// bytes give every form an allowed byte there (the rule's byte before a
// form's last position, zero at it, anything behind it). A key's keystream is
// checked against them one position at a time; most keys fail at the first
// or second, which the kernel makes.
class keystream_filter {
  public:
    // Positions with tables: enough for every form, or the first 256 of a
    // longer one (the full check takes the rest).
    static constexpr std::size_t max_positions = 256;

    keystream_filter(const std::vector<std::string>& forms, text_rule rule)
    {
        std::size_t longest = 0;
        for (const std::string& form : forms) longest = std::max(longest, form.size());
        // The kernel makes two bytes; a missing position allows every byte.
        tables_.resize(std::max<std::size_t>(2, std::min(longest, max_positions)));
        for (std::size_t p = 0; p < tables_.size(); ++p) {
            for (unsigned keystream = 0; keystream < 256; ++keystream) {
                bool fits = true;
                for (const std::string& form : forms) {
                    if (p >= form.size()) continue;
                    auto const plain =
                        static_cast<std::uint8_t>(static_cast<std::uint8_t>(form[p]) ^ keystream);
                    fits = fits &&
                           (p + 1 == form.size() ? plain == 0 : text_byte_allowed(plain, rule));
                }
                tables_[p][keystream] = fits;
            }
        }
    }

    bool fits_first_two(std::uint8_t byte0, std::uint8_t byte1) const noexcept
    {
        return (tables_[0][byte0] & tables_[1][byte1]) != 0;
    }

    // Goes on with the keystream of permutation `s` from i = 2 and j, for the
    // positions after the first two.
    bool fits_rest(std::uint8_t* s, std::uint8_t j) const noexcept
    {
        std::uint8_t i = 2;
        for (std::size_t p = 2; p < tables_.size(); ++p) {
            i = static_cast<std::uint8_t>(i + 1);
            std::uint8_t const x = s[i];
            j = static_cast<std::uint8_t>(j + x);
            std::uint8_t const y = s[j];
            s[i] = y;
            s[j] = x;
            if (!tables_[p][s[static_cast<std::uint8_t>(x + y)]]) return false;
        }
        return true;
    }

  private:
    std::vector<std::array<std::uint8_t, 256>> tables_;
};

// What one worker holds: key material all of it, wiped when it goes.
struct worker_scratch {
    key_schedule_batch batch;
    key_material material;        // of a candidate, for its full check
    std::uint64_t prefix = ~0ull; // the first four key bytes batch.start is for
    std::string bytes;            // a form being decrypted in full

    ~worker_scratch()
    {
        secure_wipe(&batch, sizeof batch);
        secure_wipe(&material, sizeof material);
        secure_clear(bytes);
    }
};

// The identity put through the schedule steps that read only key bytes 0 to 3.
void prepare_shared_steps(key_schedule_batch& batch, std::uint64_t prefix) noexcept
{
    for (unsigned b = 0; b < 4; ++b)
        batch.shared_key[b] = static_cast<std::uint8_t>(prefix >> (8 * (3 - b)));
    std::uint8_t* const s = batch.start;
    for (unsigned k = 0; k < 256; ++k) s[k] = static_cast<std::uint8_t>(k);
    std::uint8_t j = 0;
    for (unsigned k = 0; k < shared_schedule_steps; ++k) {
        std::uint8_t const x = s[k];
        j = static_cast<std::uint8_t>(j + x + batch.shared_key[k]);
        s[k] = s[j];
        s[j] = x;
    }
    batch.start_j = j;
}

class search_plan {
  public:
    search_plan(const std::vector<std::string>& forms, text_rule rule)
        : forms_(forms), rule_(rule), filter_(forms, rule)
    {
    }

    // Adds to `found` the keys of [lo, hi) that fit every form.
    void search(std::uint64_t lo, std::uint64_t hi, worker_scratch& scratch,
                std::vector<std::uint64_t>& found) const
    {
        key_schedule_batch& batch = scratch.batch;
        for (std::uint64_t base = lo & ~std::uint64_t{lanes - 1}; base < hi; base += lanes) {
            std::uint64_t const prefix = base >> 8;
            if (prefix != scratch.prefix) {
                prepare_shared_steps(batch, prefix);
                scratch.prefix = prefix;
            }
            for (unsigned m = 0; m < lanes; ++m)
                batch.last_key_byte[m] = static_cast<std::uint8_t>(base + m);
            textcrypt_key_schedules(&batch);
            for (unsigned m = 0; m < lanes; ++m) {
                if (!filter_.fits_first_two(batch.keystream[0][m], batch.keystream[1][m])) continue;
                std::uint64_t const index = base + m;
                // Only the batches at the range's ends hold keys outside it.
                if (index < lo || index >= hi) continue;
                if (filter_.fits_rest(batch.states[m], batch.j[m]) && fits_in_full(index, scratch))
                    found.push_back(index);
            }
        }
    }

  private:
    // The candidate checked as a user would: every form decrypted in full by
    // the library's own cipher, whatever the kernel and the tables made of it.
    bool fits_in_full(std::uint64_t index, worker_scratch& scratch) const
    {
        std::uint8_t key[base_provider_rc4_key_size] = {};
        for (std::size_t b = 0; b < raw_key_size; ++b)
            key[b] = static_cast<std::uint8_t>(index >> (8 * (raw_key_size - 1 - b)));
        make_key_material(&scratch.material, key, sizeof key);
        secure_wipe(key, sizeof key);
        bool fits = true;
        for (const std::string& form : forms_) {
            if (!fits) break;
            scratch.bytes.assign(form);
            keystream_cursor(scratch.material)
                .apply(reinterpret_cast<std::uint8_t*>(scratch.bytes.data()), scratch.bytes.size());
            fits = is_text(scratch.bytes, rule_);
        }
        return fits;
    }

    const std::vector<std::string>& forms_;
    text_rule rule_;
    keystream_filter filter_;
};

constexpr std::uint64_t idle = std::numeric_limits<std::uint64_t>::max();

// What the workers and the calling thread share, under `lock`.
struct search_state {
    std::mutex lock;
    std::condition_variable changed; // a key found, or a worker ended
    std::uint64_t next;              // the first key no worker has taken
    std::uint64_t last;
    std::vector<std::uint64_t> taken; // per worker: the first key of its chunk, or idle
    std::vector<std::uint64_t> found; // found, not yet reported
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

void run_worker(const search_plan& plan, search_state& state, unsigned worker,
                const std::atomic<bool>* stop)
{
    std::unique_lock lock(state.lock);
    try {
        auto scratch = std::make_unique<worker_scratch>();
        std::vector<std::uint64_t> found;
        while (!state.stopping && state.next < state.last &&
               !(stop != nullptr && stop->load(std::memory_order_relaxed))) {
            std::uint64_t const lo = state.next;
            std::uint64_t const hi = std::min((lo / chunk_keys + 1) * chunk_keys, state.last);
            state.next = hi;
            state.taken[worker] = lo;
            lock.unlock();
            plan.search(lo, hi, *scratch, found);
            lock.lock();
            state.found.insert(state.found.end(), found.begin(), found.end());
            if (!found.empty()) state.changed.notify_all();
            secure_wipe(found.data(), found.size() * sizeof found[0]);
            found.clear();
            state.searched += hi - lo;
            state.taken[worker] = idle;
        }
    } catch (...) {
        // The chunk stays taken: done_below stays below it.
        if (!lock.owns_lock()) lock.lock();
        if (!state.error) state.error = std::current_exception();
        state.stopping = true;
    }
    --state.running;
    state.changed.notify_all();
}

// The workers; whichever way the search ends, they are stopped and joined.
class worker_pool {
  public:
    explicit worker_pool(search_state& state) : state_(state) {}
    ~worker_pool()
    {
        {
            std::lock_guard guard(state_.lock);
            state_.stopping = true;
        }
        for (std::thread& thread : threads_) thread.join();
    }
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;

    void start(const search_plan& plan, unsigned workers, const std::atomic<bool>* stop)
    {
        threads_.reserve(workers);
        for (unsigned w = 0; w < workers; ++w) {
            {
                std::lock_guard guard(state_.lock);
                ++state_.running;
            }
            try {
                threads_.emplace_back(run_worker, std::cref(plan), std::ref(state_), w, stop);
            } catch (...) {
                std::lock_guard guard(state_.lock);
                --state_.running;
                throw;
            }
        }
    }

  private:
    search_state& state_;
    std::vector<std::thread> threads_;
};

unsigned worker_count(unsigned asked, std::uint64_t first, std::uint64_t last)
{
    unsigned const threads = asked != 0 ? asked : default_jobs();
    std::uint64_t const chunks = (last - first + chunk_keys - 1) / chunk_keys + 1;
    return static_cast<unsigned>(std::min<std::uint64_t>(threads, chunks));
}

} // namespace

key_search_result search_keys(const std::vector<std::string>& forms, std::uint64_t first,
                              std::uint64_t last, const key_search_options& options)
{
    if (forms.empty()) throw std::invalid_argument("textcrypt: a key search needs a form");
    for (const std::string& form : forms)
        if (form.empty())
            throw std::invalid_argument("textcrypt: a form of no bytes cannot hold a text");
    if (first > last || last > key_space_size)
        throw std::out_of_range("textcrypt: key range outside 0 to 2^40");

    search_plan const plan(forms, options.rule);
    search_state state;
    state.next = first;
    state.last = last;
    unsigned const workers = worker_count(options.threads, first, last);
    state.taken.assign(workers, idle);

    std::vector<std::uint64_t> reporting;
    struct wipe_on_exit {
        std::vector<std::uint64_t>& keys;
        ~wipe_on_exit() { secure_wipe(keys.data(), keys.capacity() * sizeof keys[0]); }
    } const wipe{reporting};

    key_search_progress progress{};
    {
        worker_pool pool(state);
        if (first != last) pool.start(plan, workers, options.stop);
        auto next_report = std::chrono::steady_clock::now() + options.progress_interval;
        std::unique_lock lock(state.lock);
        for (;;) {
            // The workers see a stop request themselves, and end.
            state.changed.wait_until(lock, next_report,
                                     [&] { return !state.found.empty() || state.running == 0; });
            bool const ended = state.running == 0;
            // Taken together: every key below done_below is among those now
            // reported, before any progress that names it.
            reporting.swap(state.found);
            progress = {state.searched, state.done_below()};
            if (ended && state.error) std::rethrow_exception(state.error);
            lock.unlock();
            if (options.on_key)
                for (std::uint64_t index : reporting) options.on_key(index);
            secure_wipe(reporting.data(), reporting.size() * sizeof reporting[0]);
            reporting.clear();
            bool report = ended || std::chrono::steady_clock::now() >= next_report;
            bool go_on = true;
            if (report && options.on_progress) go_on = options.on_progress(progress);
            if (report) next_report = std::chrono::steady_clock::now() + options.progress_interval;
            lock.lock();
            if (!go_on) state.stopping = true;
            if (ended) break;
        }
    }
    return {progress.searched, progress.done_below};
}

} // namespace textcrypt
