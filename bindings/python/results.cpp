#include "results.h"

#include <cstring>
#include <string>

#include "batch.h"

namespace textcrypt::python {

PyObject* ascii_str(std::string_view chars)
{
    PyObject* const str = PyUnicode_New(static_cast<Py_ssize_t>(chars.size()), 127);
    if (str) std::memcpy(PyUnicode_1BYTE_DATA(str), chars.data(), chars.size());
    return str;
}

PyObject* raise_decrypt_error(PyObject* decrypt_error, Py_ssize_t index, const char* encoding)
{
    reference where(index < 0 ? PyUnicode_FromString("")
                              : PyUnicode_FromFormat("forms[%zd]: ", index));
    if (where.get() == nullptr) return nullptr;
    // The library's words for it, which name neither the pass phrase nor the text.
    const char* const failed = failure_message(failure::does_not_decrypt);
    reference message(encoding ? PyUnicode_FromFormat("textcrypt: %U%s, or a text not in %s",
                                                      where.get(), failed, encoding)
                               : PyUnicode_FromFormat("textcrypt: %U%s", where.get(), failed));
    reference error(message.get() ? PyObject_CallOneArg(decrypt_error, message.get()) : nullptr);
    if (error.get() == nullptr) return nullptr;
    if (index >= 0) {
        reference position(PyLong_FromSsize_t(index));
        if (position.get() == nullptr ||
            PyObject_SetAttrString(error.get(), "index", position.get()) < 0)
            return nullptr;
    }
    PyErr_SetObject(decrypt_error, error.get());
    return nullptr;
}

namespace {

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

bool is_ascii(std::string_view text) noexcept
{
    unsigned char high = 0;
    for (char c : text) high |= static_cast<unsigned char>(c);
    return high < 0x80;
}

// Decrypted texts as objects: bytes, or str decoded with `encoding` when it
// is given, its name read once for a whole batch. make() gives null with no
// exception set where the text is not valid in the encoding: the
// UnicodeDecodeError, which holds the text, is dropped (the caller raises
// DecryptError, as for a form under another pass phrase, the likely cause).
class text_maker {
  public:
    explicit text_maker(const char* encoding) noexcept
        : encoding_(encoding), utf8_(encoding && names_utf8(encoding))
    {
    }

    PyObject* make(std::string_view text) const
    {
        auto const size = static_cast<Py_ssize_t>(text.size());
        if (encoding_ == nullptr) return PyBytes_FromStringAndSize(text.data(), size);
        // Most texts are ASCII, whose UTF-8 is the str's own storage.
        if (utf8_ && is_ascii(text)) return ascii_str(text);
        PyObject* const str = utf8_ ? PyUnicode_DecodeUTF8(text.data(), size, "strict")
                                    : PyUnicode_Decode(text.data(), size, encoding_, "strict");
        if (str == nullptr && PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) PyErr_Clear();
        return str;
    }

  private:
    const char* encoding_;
    bool utf8_;
};

} // namespace

PyObject* raise_decrypt_failure(PyObject* decrypt_error, failure kind, const char* encoding)
{
    if (kind != failure::too_long) return raise_decrypt_error(decrypt_error, -1, encoding);
    PyErr_Format(PyExc_OverflowError, "textcrypt: the form is %s", failure_message(kind));
    return nullptr;
}

PyObject* encrypt_with(const pass_phrase_key& key, std::string_view text)
{
    auto const length = static_cast<Py_ssize_t>(pass_phrase_key::form_length(text.size()));
    reference form(PyUnicode_New(length, 127));
    if (form.get() == nullptr) return nullptr;
    // A compact ASCII str has room for the NUL behind its characters. No one
    // else sees the str before it is returned.
    char* const chars = reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(form.get()));
    without_gil_from_minimum(text.size(), [&] { key.encrypt(text, chars); });
    return form.release();
}

PyObject* decrypt_with(PyObject* decrypt_error, const pass_phrase_key& key, std::string_view form,
                       bool lenient, const char* encoding)
{
    wiped_string bytes;
    text_or_failure<std::string_view> text = failure::other;
    without_gil_from_minimum(form.size(),
                             [&] { text = key.decrypt_text(form, bytes.bytes, lenient); });
    if (!text) return raise_decrypt_failure(decrypt_error, text.kind(), encoding);
    PyObject* result = text_maker(encoding).make(*text);
    if (result == nullptr && !PyErr_Occurred())
        result = raise_decrypt_error(decrypt_error, -1, encoding);
    return result;
}

namespace {

// The texts `work` decrypts, as a list in the order of the forms, taken while
// later ones are still being made (the GIL released while none is there). A
// failed form gives None where `none_for_failures`; otherwise the list is cut
// short there and `failed` set to its index.
PyObject* collect_texts(decryption& work, Py_ssize_t count, const char* encoding,
                        bool none_for_failures, Py_ssize_t& failed)
{
    text_maker const texts(encoding);
    reference list(PyList_New(count));
    if (list.get() == nullptr) return nullptr;
    for (Py_ssize_t i = 0; i < count && failed < 0;) {
        auto const results = work.ready();
        if (results.count == 0) {
            without_gil([&] { work.wait(); });
            continue;
        }
        for (std::size_t k = 0; k < results.count; ++k, ++i) {
            decryption::place const place =
                results.places ? results.places[k] : decryption::place{0, decryption::no_text};
            PyObject* item = nullptr;
            if (place.length != decryption::no_text) {
                item = texts.make(std::string_view(results.texts + place.offset, place.length));
                if (item == nullptr && PyErr_Occurred()) return nullptr;
            }
            if (item == nullptr && !none_for_failures) {
                failed = i;
                break;
            }
            PyList_SET_ITEM(list.get(), i, item ? item : Py_NewRef(Py_None));
        }
        work.taken(results.count);
    }
    return list.release();
}

} // namespace

PyObject* decrypt_all(PyObject* decrypt_error, const pass_phrase_key& key,
                      const std::vector<std::string_view>& forms,
                      const decrypt_many_options& options)
{
    auto const count = static_cast<Py_ssize_t>(forms.size());
    decryption work(key, forms, options.lenient, options.jobs);
    without_gil([&] { work.start(); });
    Py_ssize_t failed = -1;
    reference list(collect_texts(work, count, options.encoding, options.none_for_failures, failed));
    if (list.get() == nullptr) return nullptr;
    without_gil([&] { work.finish(); });
    return failed < 0 ? list.release()
                      : raise_decrypt_error(decrypt_error, failed, options.encoding);
}

} // namespace textcrypt::python
