#include "arguments.h"

#include <climits>
#include <cstring>
#include <stdexcept>

#include "batch.h"
#include "textcrypt.hpp"

namespace textcrypt::python {

bool parse(const parameters& p, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
           PyObject** values)
{
    Py_ssize_t count = 0;
    while (p.names[count]) ++count;
    for (Py_ssize_t k = 0; k < count; ++k) values[k] = nullptr;
    if (nargs > p.positional) {
        PyErr_Format(PyExc_TypeError, "%s() takes at most %zd positional arguments (%zd given)",
                     p.function, p.positional, nargs);
        return false;
    }
    for (Py_ssize_t k = 0; k < nargs; ++k) values[k] = args[k];
    Py_ssize_t const keywords = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t j = 0; j < keywords; ++j) {
        PyObject* const name = PyTuple_GET_ITEM(kwnames, j);
        Py_ssize_t k = 0;
        while (k < count && PyUnicode_CompareWithASCIIString(name, p.names[k]) != 0) ++k;
        if (k == count) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'",
                         p.function, name);
            return false;
        }
        if (values[k]) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%U'", p.function,
                         name);
            return false;
        }
        values[k] = args[nargs + j];
    }
    for (Py_ssize_t k = 0; k < p.required; ++k) {
        if (values[k] == nullptr) {
            PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s'", p.function,
                         p.names[k]);
            return false;
        }
    }
    return true;
}

bool encoding_argument(PyObject* value, const char* fallback, const char*& encoding)
{
    encoding = fallback;
    if (value == nullptr || value == Py_None) return true;
    if (!PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError, "encoding must be str or None, not %.200s",
                     Py_TYPE(value)->tp_name);
        return false;
    }
    encoding = PyUnicode_AsUTF8(value);
    if (encoding == nullptr) return false;
    if (names_utf8(encoding)) return true; // known to every interpreter
    reference const codec(PyCodec_Encoder(encoding));
    return codec.get() != nullptr;
}

// Whether `encoding` names UTF-8 as Python reads codec names: letters in any
// case, any run of other characters (but '.') the same as one '_' ("UTF-8",
// "utf_8", "utf8").
bool names_utf8(const char* encoding) noexcept
{
    char normal[8];
    std::size_t length = 0;
    bool gap = false;
    for (const char* c = encoding; *c; ++c) {
        bool const alphanumeric = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                                  (*c >= '0' && *c <= '9') || *c == '.';
        if (!alphanumeric) {
            gap = length != 0;
            continue;
        }
        if (length + 2 > sizeof normal) return false;
        if (gap) normal[length++] = '_';
        gap = false;
        normal[length++] = static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
    }
    normal[length] = '\0';
    return std::strcmp(normal, "utf_8") == 0 || std::strcmp(normal, "utf8") == 0;
}

bool keeps_ascii(const char* encoding, bool& keeps)
{
    keeps = true;
    if (encoding == nullptr || names_utf8(encoding)) return true;
    char ascii[128];
    for (std::size_t c = 0; c < sizeof ascii; ++c) ascii[c] = static_cast<char>(c);
    reference const characters(PyUnicode_DecodeASCII(ascii, sizeof ascii, "strict"));
    if (characters.get() == nullptr) return false;
    reference const encoded(PyUnicode_AsEncodedString(characters.get(), encoding, "strict"));
    if (encoded.get() == nullptr) {
        // A text encoding without some ASCII character (IDNA's refusal of
        // the whole is a UnicodeError) still takes others.
        if (!PyErr_ExceptionMatches(PyExc_UnicodeError)) return false;
        PyErr_Clear();
        keeps = false;
        return true;
    }
    keeps = PyBytes_GET_SIZE(encoded.get()) == sizeof ascii &&
            std::memcmp(PyBytes_AS_STRING(encoded.get()), ascii, sizeof ascii) == 0;
    return true;
}

bool flag_argument(PyObject* value, bool& flag)
{
    flag = false;
    if (value == nullptr) return true;
    int const truth = PyObject_IsTrue(value);
    flag = truth > 0;
    return truth >= 0;
}

bool integer_argument(PyObject* value, const char* what, const char* kind, long long& integer)
{
    if (PyBool_Check(value) || !PyIndex_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be %s, not %.200s", what, kind,
                     Py_TYPE(value)->tp_name);
        return false;
    }
    reference const number(PyNumber_Index(value));
    if (number.get() == nullptr) return false;
    int overflow;
    integer = PyLong_AsLongLongAndOverflow(number.get(), &overflow);
    if (integer == -1 && PyErr_Occurred()) return false;
    if (overflow != 0) integer = overflow < 0 ? LLONG_MIN : LLONG_MAX;
    return true;
}

bool jobs_argument(PyObject* value, unsigned& jobs)
{
    if (value == nullptr || value == Py_None) {
        jobs = default_jobs();
        return true;
    }
    long long given;
    if (!integer_argument(value, "jobs", "int or None", given)) return false;
    if (given < 1 || given > max_jobs) {
        PyErr_Format(PyExc_ValueError, "jobs must be from 1 to %u, not %lld", max_jobs, given);
        return false;
    }
    jobs = static_cast<unsigned>(given);
    return true;
}

bool errors_argument(PyObject* value, bool& none_for_failures)
{
    none_for_failures = false;
    if (value == nullptr) return true;
    if (!PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError, "errors must be str, not %.200s", Py_TYPE(value)->tp_name);
        return false;
    }
    none_for_failures = PyUnicode_CompareWithASCIIString(value, "none") == 0;
    if (!none_for_failures && PyUnicode_CompareWithASCIIString(value, "raise") != 0) {
        PyErr_Format(PyExc_ValueError, "errors must be 'raise' or 'none', not %R", value);
        return false;
    }
    return true;
}

bool decrypt_many_arguments(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                            const char* key_encoding, PyObject*& forms,
                            decrypt_many_options& options)
{
    static const parameters p{
        "decrypt_many", {"forms", "jobs", "errors", "lenient", "encoding"}, 3, 1};
    PyObject* v[5];
    if (!parse(p, args, nargs, kwnames, v) || !jobs_argument(v[1], options.jobs) ||
        !errors_argument(v[2], options.none_for_failures) ||
        !flag_argument(v[3], options.lenient) ||
        !encoding_argument(v[4], key_encoding, options.encoding))
        return false;
    forms = v[0];
    return true;
}

byte_argument::~byte_argument()
{
    secure_clear(copy_);
    if (python_objects_left_alone()) return; // what Python gave is left as it is
    if (buffered_) PyBuffer_Release(&buffer_);
    Py_XDECREF(encoded_);
}

bool byte_argument::set(PyObject* object, const char* encoding, const char* what, Py_ssize_t index)
{
    if (PyBytes_Check(object)) {
        view_ = std::string_view(PyBytes_AS_STRING(object), PyBytes_GET_SIZE(object));
        return true;
    }
    if (PyUnicode_Check(object)) {
        if (encoding == nullptr) {
            Py_ssize_t size;
            const char* const data = PyUnicode_AsUTF8AndSize(object, &size);
            if (data == nullptr) return false;
            view_ = std::string_view(data, size);
            return true;
        }
        encoded_ = PyUnicode_AsEncodedString(object, encoding, "strict");
        if (encoded_ == nullptr) return false;
        view_ = std::string_view(PyBytes_AS_STRING(encoded_), PyBytes_GET_SIZE(encoded_));
        return true;
    }
    if (PyObject_CheckBuffer(object)) {
        if (PyObject_GetBuffer(object, &buffer_, PyBUF_SIMPLE) < 0) return false;
        buffered_ = true;
        view_ = std::string_view(static_cast<const char*>(buffer_.buf), buffer_.len);
        return true;
    }
    if (index < 0)
        PyErr_Format(PyExc_TypeError, "%s must be a bytes-like object or str, not %.200s", what,
                     Py_TYPE(object)->tp_name);
    else
        PyErr_Format(PyExc_TypeError, "%s[%zd] must be a bytes-like object or str, not %.200s",
                     what, index, Py_TYPE(object)->tp_name);
    return false;
}

const char* byte_argument::c_str()
{
    if (!buffered_) return view_.data(); // bytes and str keep a NUL behind their bytes
    if (copy_.empty()) copy_.assign(view_);
    return copy_.c_str();
}

bool holds_nul(std::string_view bytes) noexcept
{
    return bytes.find('\0') != std::string_view::npos;
}

namespace {

// batch_items reads the items' headers in turn, wherever in memory they lie:
// those this many places ahead are asked for early.
constexpr Py_ssize_t prefetch_distance = 24;
// The bytes of an item's header read here: a str's state lies further in
// than a bytes object's size, often on the next cache line.
constexpr std::size_t header_read = sizeof(PyASCIIObject);

// Refuses, before anything reads it, an item longer than the exports take,
// and a text holding a NUL.
bool acceptable(std::string_view bytes, Py_ssize_t index, const char* what, bool texts)
{
    std::size_t const longest =
        texts ? pass_phrase_key::max_text_size : pass_phrase_key::max_form_size;
    if (bytes.size() > longest) {
        PyErr_Format(PyExc_OverflowError, "textcrypt: %s[%zd] is %s", what, index,
                     failure_message(failure::too_long));
        return false;
    }
    if (texts && holds_nul(bytes)) {
        PyErr_Format(PyExc_ValueError, "textcrypt: %s[%zd] %s", what, index,
                     failure_message(failure::holds_zero_byte));
        return false;
    }
    return true;
}

} // namespace

batch_items::~batch_items()
{
    for (std::string& copy : copies_) secure_clear(copy);
    give_back(views_);
    if (!python_objects_left_alone()) {
        for (std::size_t i = 0; i < held_.size(); ++i) {
            if (i + prefetch_distance < held_.size())
                __builtin_prefetch(held_[i + prefetch_distance], 1);
            Py_DECREF(static_cast<PyObject*>(held_[i]));
        }
        Py_XDECREF(sequence_);
    }
    give_back(held_);
}

bool batch_items::set(PyObject* items, const char* encoding, const char* what, bool texts)
{
    if (PyUnicode_Check(items) || PyBytes_Check(items) || PyByteArray_Check(items)) {
        PyErr_Format(PyExc_TypeError, "%s must be an iterable of items, not %.200s", what,
                     Py_TYPE(items)->tp_name);
        return false;
    }
    sequence_ = PySequence_Fast(items, "");
    if (sequence_ == nullptr) {
        PyErr_Format(PyExc_TypeError, "%s must be an iterable of items, not %.200s", what,
                     Py_TYPE(items)->tp_name);
        return false;
    }
    if (!keeps_ascii(encoding, ascii_in_place_)) return false;
    views_ = reused<std::vector<std::string_view>>();
    held_ = reused<std::vector<void*>>();
    views_.reserve(static_cast<std::size_t>(PySequence_Fast_GET_SIZE(sequence_)));
    held_.reserve(views_.capacity());
    // The size is read again each time: converting an item may run Python
    // code that changes a list. The items are held, so they outlive it.
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(sequence_); ++i) {
        if (i + prefetch_distance < PySequence_Fast_GET_SIZE(sequence_)) {
            auto const* const ahead = reinterpret_cast<const char*>(
                PySequence_Fast_GET_ITEM(sequence_, i + prefetch_distance));
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + header_read - 1);
        }
        if (!add(PySequence_Fast_GET_ITEM(sequence_, i), i, encoding, what, texts)) return false;
    }
    return true;
}

bool batch_items::add(PyObject* object, Py_ssize_t index, const char* encoding, const char* what,
                      bool texts)
{
    Py_INCREF(object);
    held_.push_back(object);
    if (PyBytes_Check(object)) { // most items: viewed at once
        views_.emplace_back(PyBytes_AS_STRING(object), PyBytes_GET_SIZE(object));
        return acceptable(views_.back(), index, what, texts);
    }
    // Forms as str (from sqlite3, psycopg, csv): a compact ASCII str holds
    // its characters in place, right behind its header, and they are their
    // own encoding here, so they are viewed as bytes are.
    if (ascii_in_place_ && PyUnicode_Check(object) && PyUnicode_IS_COMPACT_ASCII(object)) {
        views_.emplace_back(static_cast<const char*>(PyUnicode_DATA(object)),
                            static_cast<std::size_t>(PyUnicode_GET_LENGTH(object)));
        return acceptable(views_.back(), index, what, texts);
    }
    byte_argument item;
    if (!item.set(object, encoding, what, index) || !acceptable(item.view(), index, what, texts))
        return false;
    if (item.lives_in(object)) {
        views_.push_back(item.view());
    } else {
        copies_.emplace_back(item.view());
        views_.emplace_back(copies_.back());
    }
    return true;
}

bool decode_forms(const batch_items& forms, std::vector<std::string>& decoded)
{
    decoded.reserve(forms.views().size());
    for (std::size_t i = 0; i < forms.views().size(); ++i) {
        try {
            decoded.push_back(decode_form(forms.views()[i]));
            // search_keys refuses a form of no bytes before all else: its
            // words for this one are those of a search of it alone.
            if (decoded.back().empty()) search_keys({std::string()}, 0, 0, key_search_options());
        } catch (const std::invalid_argument& e) {
            std::string_view const library = "textcrypt: ";
            const char* message = e.what();
            if (std::string_view(message).starts_with(library)) message += library.size();
            PyErr_Format(PyExc_ValueError, "textcrypt: forms[%zu]: %s", i, message);
            return false;
        }
    }
    return true;
}

} // namespace textcrypt::python
