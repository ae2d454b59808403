// The work of Key.encrypt_many and Key.decrypt_many, in plain C++: it runs
// with the GIL released, over items that stay unchanged while it runs.
#ifndef TEXTCRYPT_PYTHON_BATCH_H
#define TEXTCRYPT_PYTHON_BATCH_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "textcrypt.hpp"

namespace textcrypt::python {

// Forms back to back, each followed by a NUL: form i is
// bytes[offsets[i] .. offsets[i + 1] - 1).
struct packed_forms {
    std::string bytes;
    std::vector<std::size_t> offsets;

    std::string_view form(std::size_t i) const noexcept
    {
        return std::string_view(bytes).substr(offsets[i], offsets[i + 1] - offsets[i] - 1);
    }
};

// The forms of `texts` under `key`. The texts hold no NUL.
packed_forms encrypt_all(const pass_phrase_key& key, const std::vector<std::string_view>& texts,
                         unsigned jobs);

// The decryption of a batch of forms under one key on worker threads, which
// take slices of the batch in order, whose results are taken in order while
// later ones are still being made. A form gives a text by
// pass_phrase_key::decrypt_text's rule (a form holding a NUL never does). The
// key and the forms must outlive it.
class decryption {
  public:
    decryption(const pass_phrase_key& key, const std::vector<std::string_view>& forms, bool lenient,
               unsigned jobs);
    // Stops the workers, waits for them and wipes the texts.
    ~decryption();
    decryption(const decryption&) = delete;
    decryption& operator=(const decryption&) = delete;

    // Starts up to `jobs` worker threads; a batch too small to be worth a
    // thread is decrypted here and now.
    void start();
    struct place {
        std::size_t offset; // in texts
        std::size_t length; // or no_text where the form gave none
    };
    static constexpr std::size_t no_text = static_cast<std::size_t>(-1);

    // The results there are from the next form on: `count` forms, whose
    // texts are at texts + places[k].offset (no places: none gave a text).
    struct results {
        std::size_t count = 0;
        const char* texts = nullptr;
        const place* places = nullptr;
    };
    results ready() noexcept;
    // Blocks until ready() has some.
    void wait() const noexcept;
    // Moves on past `count` forms of what ready() gave.
    void taken(std::size_t count) noexcept;
    // Waits for the workers; rethrows what one of them threw (memory exhausted).
    // Call it once the results are taken (or once taking stopped at a failed
    // form: the workers stop then).
    void finish();

  private:
    struct slice;
    bool start_worker(std::size_t k, bool starts_others);
    void run_worker() noexcept;
    void work(slice& s) noexcept;
    void join() noexcept;

    const pass_phrase_key& key_;
    const std::vector<std::string_view>& forms_;
    bool lenient_;
    std::size_t slice_count_;
    std::unique_ptr<slice[]> slices_;
    std::vector<std::thread> workers_;
    std::atomic<std::size_t> next_to_work_{0}; // the first slice no worker has taken
    std::atomic<bool> stop_{false};  // set before ended_: the workers then leave the storage alone
    std::atomic<bool> ended_{false}; // the taking is over: workers with no slice left may go
    std::size_t next_ = 0;           // the first form not taken
    std::size_t next_slice_ = 0;     // the slice it is in
};

// Storage kept from one batch to the next: memory touched for the first time
// costs a page fault every 4 KiB, as much time as decrypting the records that
// fill it. reused() gives an empty buffer, with the storage of one given back
// before when there is one; give_back() empties `buffer` (wiping a string,
// which may have held texts) and keeps its storage while all kept storage
// stays within 64 MiB. For std::string, std::vector<std::string_view>,
// std::vector<void*> and decryption's places; any thread may call them, also
// while exit() runs the static destructors (the storage kept is never freed).
template <class Buffer> Buffer reused();
template <class Buffer> void give_back(Buffer& buffer) noexcept;

#ifdef TEXTCRYPT_PYTHON_TEST_HOOKS
// For the tests alone: the bytes of storage the pool keeps for strings, and
// whether `bytes` lie anywhere in it (all of each buffer, beyond its size too).
std::pair<std::size_t, bool> pooled_strings_hold(std::string_view bytes);
#endif

} // namespace textcrypt::python

#endif
