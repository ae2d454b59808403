#include "python/batch.h"

#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>

namespace textcrypt::python {
namespace {

// A string that is wiped when it goes, on every path.
struct wiped_string {
    std::string s;
    ~wiped_string() { secure_clear(s); }
};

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
        forms.offsets.push_back(forms.offsets.back() + pass_phrase_key::form_length(text.size()) + 1);
    forms.bytes.resize(forms.offsets.back());
    run_sliced(count, jobs, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            key.encrypt(texts[i], forms.bytes.data() + forms.offsets[i]);
    });
    return forms;
}

bool decrypted_text(std::string_view bytes, bool lenient, std::string_view& text) noexcept
{
    if (is_terminated_text(bytes))
        text = bytes.substr(0, bytes.size() - 1);
    else if (lenient)
        text = leading_text(bytes);
    else
        return false;
    return true;
}

decrypted::~decrypted()
{
    secure_clear(texts);
}

decrypted decrypt_all(const pass_phrase_key& key, const std::vector<std::string_view>& forms,
                      bool lenient, unsigned jobs)
{
    std::size_t const count = forms.size();
    decrypted result;
    // Base64 makes at most 3 bytes of 4 characters: a text fits in its form's place.
    result.offsets.reserve(count);
    std::size_t size = 0;
    for (std::string_view form : forms) {
        result.offsets.push_back(size);
        size += form.size();
    }
    result.texts.resize(size);
    result.lengths.resize(count);
    result.failed.resize(count);
    run_sliced(count, jobs, [&](std::size_t begin, std::size_t end) {
        wiped_string bytes;
        for (std::size_t i = begin; i < end; ++i) {
            std::string_view text;
            try {
                key.decrypt(forms[i], bytes.s);
            } catch (const std::invalid_argument&) {
                result.failed[i] = 1; // a NUL in the form: damaged
                continue;
            }
            if (!decrypted_text(bytes.s, lenient, text) || text.size() > forms[i].size()) {
                result.failed[i] = 1;
                continue;
            }
            std::memcpy(result.texts.data() + result.offsets[i], text.data(), text.size());
            result.lengths[i] = text.size();
        }
    });
    return result;
}

unsigned default_jobs() noexcept
{
    unsigned const processors = std::thread::hardware_concurrency();
    return processors ? processors : 1;
}

} // namespace textcrypt::python
