// The arguments of the module's functions and Key's methods: which were
// given, and what each means. Every function here that returns false has set
// a Python exception.
#ifndef TEXTCRYPT_PYTHON_ARGUMENTS_H
#define TEXTCRYPT_PYTHON_ARGUMENTS_H

#include "interpreter.h"

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace textcrypt::python {

// The parameters of a function taking vectorcall arguments: the first
// `positional` may be given by position, all by keyword, the first `required`
// must be given.
struct parameters {
    const char* function;
    const char* names[7]; // at most 6, null after the last
    Py_ssize_t positional;
    Py_ssize_t required;
};

// Fills values[k] with the argument for names[k], or null where none is given.
bool parse(const parameters& p, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
           PyObject** values);

// The `encoding` argument: `fallback` when not given or None (a Key's own
// encoding, or null, which means UTF-8 for str arguments and bytes for
// decrypted texts). A name Python knows no codec for is refused here
// (LookupError), whether or not the call comes to use it.
bool encoding_argument(PyObject* value, const char* fallback, const char*& encoding);

// Whether `encoding` names UTF-8 as Python reads codec names: letters in any
// case, any run of other characters (but '.') the same as one '_' ("UTF-8",
// "utf_8", "utf8").
bool names_utf8(const char* encoding) noexcept;

// Sets `keeps` to whether `encoding` (null: UTF-8) encodes each ASCII
// character as its own byte, as UTF-8, Latin-1 and the Windows code pages
// do, so that a str of ASCII characters needs no encoding. Asks the codec
// once, with all of ASCII. False where `encoding` is no text encoding.
bool keeps_ascii(const char* encoding, bool& keeps);

// A flag: any truth value, as `if` takes it (False when not given).
bool flag_argument(PyObject* value, bool& flag);

// An integer argument: an int, or an object that stands for one (__index__,
// as numpy's integers have), but not a bool. A value beyond long long is
// taken as its nearest end, out of any range its caller takes. `what` and
// `kind` name it and what it must be in the TypeError for another object.
bool integer_argument(PyObject* value, const char* what, const char* kind, long long& integer);

// The `jobs` argument: an integer from 1 to max_jobs (another is refused,
// as the tool refuses it), or None for default_jobs(), one per processor.
bool jobs_argument(PyObject* value, unsigned& jobs);

// The `errors` argument of decrypt_many and reseal_many: "raise" (the
// default) or "none", which asks for None in a failed form's place.
bool errors_argument(PyObject* value, bool& none_for_failures);

// What Key.decrypt_many(forms, jobs=None, errors='raise', *, lenient=False,
// encoding=None) is asked to do, beside its forms.
struct decrypt_many_options {
    unsigned jobs;
    bool none_for_failures; // errors="none": None in a failed form's place
    bool lenient;
    const char* encoding; // null: the texts as bytes
};

// The arguments of Key.decrypt_many: `forms`, and the options, whose encoding
// defaults to `key_encoding` (the Key's own, or null).
bool decrypt_many_arguments(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                            const char* key_encoding, PyObject*& forms,
                            decrypt_many_options& options);

// The bytes of an argument: a bytes-like object byte for byte, a str encoded
// with `encoding` (UTF-8 when null). Holds what it needs for as long as it lives.
class byte_argument {
  public:
    byte_argument() = default;
    byte_argument(const byte_argument&) = delete;
    byte_argument& operator=(const byte_argument&) = delete;
    ~byte_argument();

    // `what` names the argument in a TypeError, with `[index]` behind it
    // unless index is negative.
    bool set(PyObject* object, const char* encoding, const char* what, Py_ssize_t index = -1);

    std::string_view view() const noexcept { return view_; }

    // Whether the bytes are kept by `object` itself (bytes, and str in UTF-8)
    // for as long as it lives, unchanged.
    bool lives_in(PyObject* object) const noexcept
    {
        return !buffered_ && encoded_ == nullptr && object != nullptr;
    }

    // The bytes followed by a NUL, for the C exports.
    const char* c_str();

  private:
    std::string_view view_;
    PyObject* encoded_ = nullptr;
    Py_buffer buffer_{};
    bool buffered_ = false;
    std::string copy_;
};

bool holds_nul(std::string_view bytes) noexcept;

// The items of an iterable of texts or forms as bytes, converted as
// byte_argument does, for work without the GIL. It holds a reference to each
// item, so bytes, immutable, are viewed in place, and so are str in UTF-8
// (kept by the str) and str of ASCII characters in an encoding that keeps
// them (their characters); the others are copied, the copies wiped when it
// goes.
class batch_items {
  public:
    batch_items() = default;
    batch_items(const batch_items&) = delete;
    batch_items& operator=(const batch_items&) = delete;
    ~batch_items();

    // Texts (`texts` true) holding a NUL are refused.
    bool set(PyObject* items, const char* encoding, const char* what, bool texts);

    const std::vector<std::string_view>& views() const noexcept { return views_; }

  private:
    // Adds `object`, item `index`.
    bool add(PyObject* object, Py_ssize_t index, const char* encoding, const char* what,
             bool texts);

    bool ascii_in_place_ = false; // a compact ASCII str is viewed as it is
    PyObject* sequence_ = nullptr;
    std::vector<void*> held_; // the items, one reference each
    std::vector<std::string_view> views_;
    std::deque<std::string> copies_;
};

// The bytes of each of `forms` (decode_form), for a key search. A form the
// library refuses there, one holding a NUL or one of no bytes (which no key
// tells from another), raises its ValueError, the message named by the
// form's index.
bool decode_forms(const batch_items& forms, std::vector<std::string>& decoded);

} // namespace textcrypt::python

#endif
