#include "reseal.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "arguments.h"
#include "module.h"
#include "results.h"
#include "textcrypt_age.hpp"

namespace textcrypt::python {
namespace {

// The `recipients` argument, parsed once for the whole call: a str is a
// recipients file's text (one recipient is a file of one line), an iterable
// gives one recipient a str. Refusals are ValueError in the library's words
// (age_recipient_error, which never quotes the recipient).
bool recipients_argument(PyObject* value, age_recipients& recipients)
{
    if (PyUnicode_Check(value)) {
        Py_ssize_t size;
        const char* const text = PyUnicode_AsUTF8AndSize(value, &size);
        if (text == nullptr) return false;
        recipients = parse_age_recipients(std::string_view(text, static_cast<std::size_t>(size)));
        return true;
    }
    if (PyBytes_Check(value) || PyByteArray_Check(value)) {
        PyErr_Format(PyExc_TypeError, "recipients must be str or an iterable of str, not %.200s",
                     Py_TYPE(value)->tp_name);
        return false;
    }
    reference items(PyObject_GetIter(value));
    if (items.get() == nullptr) {
        PyErr_Format(PyExc_TypeError, "recipients must be str or an iterable of str, not %.200s",
                     Py_TYPE(value)->tp_name);
        return false;
    }
    for (Py_ssize_t index = 0;; ++index) {
        reference item(PyIter_Next(items.get()));
        if (item.get() == nullptr) break;
        if (!PyUnicode_Check(item.get())) {
            PyErr_Format(PyExc_TypeError, "recipients[%zd] must be str, not %.200s", index,
                         Py_TYPE(item.get())->tp_name);
            return false;
        }
        Py_ssize_t size;
        const char* const text = PyUnicode_AsUTF8AndSize(item.get(), &size);
        if (text == nullptr) return false;
        try {
            recipients.push_back(
                parse_age_recipient(std::string_view(text, static_cast<std::size_t>(size))));
        } catch (const age_recipient_error& e) {
            PyErr_Format(PyExc_ValueError, "recipients[%zd]: %s", index, e.what());
            return false;
        }
    }
    if (PyErr_Occurred()) return false;
    // None at all: the library's refusal of a recipients file holding none.
    if (recipients.empty()) recipients = parse_age_recipients({});
    return true;
}

PyObject* bytes_of(const std::string& file)
{
    return PyBytes_FromStringAndSize(file.data(), static_cast<Py_ssize_t>(file.size()));
}

// Key.reseal_many's work, without the GIL: forms taken in order, one at a
// time, by up to `jobs` threads, the calling one among them (each form costs
// tens of microseconds, far more than taking it). Where a failed form ends
// the call, the forms behind the first failed one seen are left undone.
class resealing {
  public:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    resealing(const pass_phrase_key& key, const std::vector<std::string_view>& forms,
              const age_recipients& recipients, bool stop_at_failure)
        : key_(key), forms_(forms), recipients_(recipients), stop_at_failure_(stop_at_failure),
          files_(forms.size()), states_(forms.size(), pending)
    {
    }

    void run(unsigned jobs)
    {
        std::size_t const threads = std::min<std::size_t>(jobs, forms_.size());
        std::vector<std::thread> workers;
        for (std::size_t k = 1; k < threads; ++k) {
            try {
                workers.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break; // the threads started take the forms
            }
        }
        work();
        for (std::thread& worker : workers) worker.join();
        if (error_) std::rethrow_exception(error_);
    }

    // The first form that gave no text, or none. Every form before it was
    // taken, since forms are taken in order and only those behind a failed
    // one are left.
    std::size_t first_failed() const noexcept
    {
        auto const at = std::find(states_.begin(), states_.end(), failed);
        return at == states_.end() ? none : static_cast<std::size_t>(at - states_.begin());
    }
    // Form i's age file, where sealed(i).
    bool sealed(std::size_t i) const noexcept { return states_[i] == done; }
    const std::string& file(std::size_t i) const noexcept { return files_[i]; }

  private:
    // A form's state: chars, not bits, as each thread writes its own.
    enum state : char { pending, done, failed };

    void work() noexcept
    {
        wiped_string bytes; // each text in turn, wiped as the next replaces it and at the end
        try {
            for (;;) {
                std::size_t const i = next_.fetch_add(1);
                if (i >= forms_.size() || i > leave_after_.load() || stopped_.load()) return;
                auto const text = key_.decrypt_text(forms_[i], bytes.bytes);
                if (text) {
                    age_seal(*text, recipients_, files_[i]);
                    states_[i] = done;
                    continue;
                }
                states_[i] = failed;
                if (!stop_at_failure_) continue;
                std::size_t seen = leave_after_.load();
                while (i < seen && !leave_after_.compare_exchange_weak(seen, i)) {
                }
            }
        } catch (...) {
            // Memory exhausted: the first such error is the call's.
            if (!stopped_.exchange(true)) error_ = std::current_exception();
        }
    }

    const pass_phrase_key& key_;
    const std::vector<std::string_view>& forms_;
    const age_recipients& recipients_;
    bool stop_at_failure_;
    std::vector<std::string> files_;
    std::vector<state> states_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> leave_after_{none}; // the first failed form seen
    std::atomic<bool> stopped_{false};
    std::exception_ptr error_;
};

} // namespace

PyObject* reseal_with(PyObject* decrypt_error, const pass_phrase_key& key, std::string_view form,
                      PyObject* recipients_object)
{
    age_recipients recipients;
    if (!recipients_argument(recipients_object, recipients)) return nullptr;
    wiped_string bytes;
    text_or_failure<std::string_view> text = failure::other;
    std::string file;
    // Two X25519 operations a recipient cost far more than handing the GIL over.
    without_gil([&] {
        text = key.decrypt_text(form, bytes.bytes);
        if (text) age_seal(*text, recipients, file);
    });
    if (!text) return raise_decrypt_failure(decrypt_error, text.kind(), nullptr);
    return bytes_of(file);
}

PyObject* reseal_many_with(PyObject* decrypt_error, const pass_phrase_key& key,
                           PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
{
    static const parameters p{"reseal_many", {"forms", "recipients", "jobs", "errors"}, 4, 2};
    PyObject* v[4];
    unsigned jobs;
    bool none_for_failures;
    if (!parse(p, args, nargs, kwnames, v) || !jobs_argument(v[2], jobs) ||
        !errors_argument(v[3], none_for_failures))
        return nullptr;
    age_recipients recipients;
    if (!recipients_argument(v[1], recipients)) return nullptr;
    batch_items forms;
    if (!forms.set(v[0], nullptr, "forms", false)) return nullptr;

    resealing work(key, forms.views(), recipients, !none_for_failures);
    without_gil([&] { work.run(jobs); });
    if (!none_for_failures && work.first_failed() != resealing::none)
        return raise_decrypt_error(decrypt_error, static_cast<Py_ssize_t>(work.first_failed()),
                                   nullptr);
    auto const count = static_cast<Py_ssize_t>(forms.views().size());
    reference list(PyList_New(count));
    for (Py_ssize_t i = 0; i < count && list.get(); ++i) {
        auto const at = static_cast<std::size_t>(i);
        PyObject* const item = work.sealed(at) ? bytes_of(work.file(at)) : Py_NewRef(Py_None);
        if (item == nullptr) return nullptr;
        PyList_SET_ITEM(list.get(), i, item);
    }
    return list.release();
}

PyObject* module_reseal(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames)
{
    return guarded([&]() -> PyObject* {
        static const parameters p{
            "reseal", {"pass_phrase", "recipients", "form", "encoding"}, 3, 3};
        PyObject* v[4];
        const char* encoding;
        if (!parse(p, args, nargs, kwnames, v) || !encoding_argument(v[3], nullptr, encoding))
            return nullptr;
        byte_argument pass_phrase, form;
        if (!pass_phrase.set(v[0], encoding, "pass_phrase") || !form.set(v[2], encoding, "form"))
            return nullptr;
        return reseal_with(state_of_module(module).decrypt_error,
                           pass_phrase_key(pass_phrase.view()), form.view(), v[1]);
    });
}

} // namespace textcrypt::python
