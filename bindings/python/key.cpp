#include "key.h"

#include <new>
#include <stdexcept>
#include <utility>

#include "arguments.h"
#include "batch.h"
#include "module.h"
#include "reseal.h"
#include "results.h"
#include "textcrypt.hpp"

namespace textcrypt::python {
namespace {

struct key_object {
    PyObject_HEAD
    pass_phrase_key key; // constructed in key_new, wiped by wipe_key
    PyObject* encoding;  // Key(..., encoding=), a str, or null: the default of its calls
    // Changed under the GIL only. Calls using the key (see key_use): a batch
    // runs without the GIL, so close() may come while it is running.
    Py_ssize_t users;
    bool closed;
};

key_object& key_object_of(PyObject* self) { return *reinterpret_cast<key_object*>(self); }

// Wipes and frees the key material; the key holds none afterwards.
void wipe_key(key_object& object) noexcept
{
    pass_phrase_key const taken(std::move(object.key)); // its destructor wipes
}

// A call's use of a Key's key material: close() wipes it once no call uses it.
class key_use {
  public:
    explicit key_use(PyObject* self) noexcept : object_(key_object_of(self)) { ++object_.users; }
    key_use(const key_use&) = delete;
    key_use& operator=(const key_use&) = delete;
    ~key_use()
    {
        if (python_objects_left_alone()) return; // the Key is left as it is
        if (--object_.users == 0 && object_.closed) wipe_key(object_);
    }

    // Null with ValueError set once the Key is closed.
    const pass_phrase_key* key() const
    {
        if (!object_.closed) return &object_.key;
        PyErr_SetString(PyExc_ValueError, "textcrypt: the Key is closed");
        return nullptr;
    }

  private:
    key_object& object_;
};

// The Key's encoding, in UTF-8 (kept by its str since Key() read it so), or null.
const char* key_encoding(PyObject* self)
{
    PyObject* const encoding = key_object_of(self).encoding;
    return encoding ? PyUnicode_AsUTF8(encoding) : nullptr;
}

// The DecryptError of the module that made the Key (a Key's type is its
// module's own: Key cannot be subclassed).
PyObject* decrypt_error_of(PyObject* self) { return state_of_type(Py_TYPE(self)).decrypt_error; }

// A new Key of `type` holding `key`, whose calls default to `encoding` (a
// str, or null).
PyObject* new_key(PyTypeObject* type, pass_phrase_key&& key, PyObject* encoding)
{
    PyObject* const self = type->tp_alloc(type, 0);
    if (self == nullptr) return nullptr;
    key_object& object = key_object_of(self);
    new (&object.key) pass_phrase_key(std::move(key));
    object.encoding = encoding ? Py_NewRef(encoding) : nullptr;
    object.users = 0;
    object.closed = false;
    return self;
}

PyObject* key_new(PyTypeObject* type, PyObject* args, PyObject* kwargs)
{
    return guarded([&]() -> PyObject* {
        static const char* names[] = {"pass_phrase", "encoding", nullptr};
        PyObject* pass_phrase_object;
        PyObject* encoding_object = nullptr;
        const char* encoding;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$O:Key", const_cast<char**>(names),
                                         &pass_phrase_object, &encoding_object) ||
            !encoding_argument(encoding_object, nullptr, encoding))
            return nullptr;
        byte_argument pass_phrase;
        if (!pass_phrase.set(pass_phrase_object, encoding, "pass_phrase")) return nullptr;
        return new_key(type, pass_phrase_key(pass_phrase.view()),
                       encoding ? encoding_object : nullptr);
    });
}

// A Key holds references to its type and its encoding, which the garbage
// collector must see to collect the module, its state and the type, a cycle.
int key_traverse(PyObject* self, visitproc visit, void* arg)
{
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(key_object_of(self).encoding);
    return 0;
}

void key_dealloc(PyObject* self)
{
    PyTypeObject* const type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    key_object_of(self).key.~pass_phrase_key();
    Py_CLEAR(key_object_of(self).encoding);
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject* key_encrypt(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
{
    return guarded([&]() -> PyObject* {
        key_use const use(self);
        if (use.key() == nullptr) return nullptr;
        static const parameters p{"encrypt", {"text", "encoding"}, 1, 1};
        PyObject* v[2];
        const char* encoding;
        if (!parse(p, args, nargs, kwnames, v) ||
            !encoding_argument(v[1], key_encoding(self), encoding))
            return nullptr;
        byte_argument text;
        if (!text.set(v[0], encoding, "text")) return nullptr;
        return encrypt_with(*use.key(), text.view());
    });
}

PyObject* key_decrypt(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
{
    return guarded([&]() -> PyObject* {
        key_use const use(self);
        if (use.key() == nullptr) return nullptr;
        static const parameters p{"decrypt", {"form", "lenient", "encoding"}, 2, 1};
        PyObject* v[3];
        const char* encoding;
        bool lenient;
        if (!parse(p, args, nargs, kwnames, v) || !flag_argument(v[1], lenient) ||
            !encoding_argument(v[2], key_encoding(self), encoding))
            return nullptr;
        byte_argument form;
        if (!form.set(v[0], encoding, "form")) return nullptr;
        return decrypt_with(decrypt_error_of(self), *use.key(), form.view(), lenient, encoding);
    });
}

PyObject* key_encrypt_many(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames)
{
    return guarded([&]() -> PyObject* {
        key_use const use(self);
        if (use.key() == nullptr) return nullptr;
        static const parameters p{"encrypt_many", {"texts", "jobs", "encoding"}, 2, 1};
        PyObject* v[3];
        const char* encoding;
        unsigned jobs;
        if (!parse(p, args, nargs, kwnames, v) || !jobs_argument(v[1], jobs) ||
            !encoding_argument(v[2], key_encoding(self), encoding))
            return nullptr;
        batch_items texts;
        if (!texts.set(v[0], encoding, "texts", true)) return nullptr;
        // The caller holds the Key (self) until the call returns, and `use` its material.
        packed_forms forms;
        without_gil([&] { forms = encrypt_all(*use.key(), texts.views(), jobs); });

        auto const count = static_cast<Py_ssize_t>(texts.views().size());
        reference list(PyList_New(count));
        for (Py_ssize_t i = 0; i < count && list.get(); ++i) {
            PyObject* const form = ascii_str(forms.form(static_cast<std::size_t>(i)));
            if (form == nullptr) return nullptr;
            PyList_SET_ITEM(list.get(), i, form);
        }
        return list.release();
    });
}

PyObject* key_decrypt_many(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames)
{
    return guarded([&]() -> PyObject* {
        key_use const use(self);
        if (use.key() == nullptr) return nullptr;
        PyObject* items;
        decrypt_many_options options;
        if (!decrypt_many_arguments(args, nargs, kwnames, key_encoding(self), items, options))
            return nullptr;
        batch_items forms;
        if (!forms.set(items, options.encoding, "forms", false)) return nullptr;
        // The caller holds the Key (self) until the call returns, and `use` its material.
        return decrypt_all(decrypt_error_of(self), *use.key(), forms.views(), options);
    });
}

PyObject* key_reseal(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
{
    return guarded([&]() -> PyObject* {
        key_use const use(self);
        if (use.key() == nullptr) return nullptr;
        static const parameters p{"reseal", {"form", "recipients"}, 2, 2};
        PyObject* v[2];
        if (!parse(p, args, nargs, kwnames, v)) return nullptr;
        byte_argument form;
        if (!form.set(v[0], nullptr, "form")) return nullptr;
        return reseal_with(decrypt_error_of(self), *use.key(), form.view(), v[1]);
    });
}

PyObject* key_reseal_many(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames)
{
    return guarded([&]() -> PyObject* {
        key_use const use(self);
        if (use.key() == nullptr) return nullptr;
        // The caller holds the Key (self) until the call returns, and `use` its material.
        return reseal_many_with(decrypt_error_of(self), *use.key(), args, nargs, kwnames);
    });
}

PyObject* key_close(PyObject* self, PyObject*)
{
    key_object& object = key_object_of(self);
    object.closed = true;
    if (object.users == 0) wipe_key(object);
    Py_RETURN_NONE;
}

PyObject* key_enter(PyObject* self, PyObject*)
{
    key_use const use(self);
    return use.key() ? Py_NewRef(self) : nullptr;
}

PyObject* key_exit(PyObject* self, PyObject* const*, Py_ssize_t nargs)
{
    if (nargs != 3) {
        PyErr_Format(PyExc_TypeError, "__exit__() takes 3 arguments (%zd given)", nargs);
        return nullptr;
    }
    return key_close(self, nullptr);
}

// Key.from_raw(key, *, encoding=None): the Key of 5 raw bytes. A str is
// refused rather than encoded: a raw key is bytes, not text.
PyObject* key_from_raw(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
{
    return guarded([&]() -> PyObject* {
        static const parameters p{"from_raw", {"key", "encoding"}, 1, 1};
        PyObject* v[2];
        const char* encoding;
        if (!parse(p, args, nargs, kwnames, v) || !encoding_argument(v[1], nullptr, encoding))
            return nullptr;
        if (PyUnicode_Check(v[0]) || !PyObject_CheckBuffer(v[0])) {
            PyErr_Format(PyExc_TypeError, "key must be a bytes-like object, not %.200s",
                         Py_TYPE(v[0])->tp_name);
            return nullptr;
        }
        byte_argument key;
        if (!key.set(v[0], nullptr, "key")) return nullptr;
        // Another length throws std::invalid_argument, whose message shows no byte of the key.
        return new_key(reinterpret_cast<PyTypeObject*>(cls),
                       pass_phrase_key::from_raw_key(key.view()), encoding ? v[1] : nullptr);
    });
}

// The docstrings, each opened by its signature in the form that
// inspect.signature() reads (`name(signature)\n--\n\n`).
const char key_doc[] = "Key(pass_phrase, *, encoding=None)\n--\n\n"
                       "The key schedule of one pass phrase, worked out once: its calls give\n"
                       "what the module's functions give under the same pass phrase. `encoding`\n"
                       "is the default of its calls (a call's own encoding= wins): a Key made\n"
                       "with one decrypts to str (a Key[str]), otherwise to bytes (a\n"
                       "Key[bytes]). Usable from any number of threads at once. close(), or the\n"
                       "end of a with block, wipes its key material; so does its release.";

PyMethodDef key_methods[] = {
    {"encrypt", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(key_encrypt)),
     METH_FASTCALL | METH_KEYWORDS,
     "encrypt($self, text, *, encoding=None)\n--\n\n"
     "The form of `text`, as textcrypt.encrypt gives it."},
    {"decrypt", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(key_decrypt)),
     METH_FASTCALL | METH_KEYWORDS,
     "decrypt($self, form, lenient=False, *, encoding=None)\n--\n\n"
     "The text of `form`, as textcrypt.decrypt gives it."},
    {"encrypt_many", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(key_encrypt_many)),
     METH_FASTCALL | METH_KEYWORDS,
     "encrypt_many($self, texts, jobs=None, *, encoding=None)\n--\n\n"
     "The forms of `texts` (an iterable), in their order, made on up to `jobs`\n"
     "threads (None: one per processor) with the GIL released. A text holding\n"
     "a zero byte raises ValueError naming its index."},
    {"decrypt_many", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(key_decrypt_many)),
     METH_FASTCALL | METH_KEYWORDS,
     "decrypt_many($self, forms, jobs=None, errors='raise', *, lenient=False, encoding=None)\n"
     "--\n\n"
     "The texts of `forms` (an iterable), in their order, decrypted as by\n"
     "decrypt on up to `jobs` threads (None: one per processor) with the GIL\n"
     "released. A failed form raises DecryptError whose index says which one\n"
     "(errors='raise'), or gives None in its place (errors='none')."},
    {"reseal", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(key_reseal)),
     METH_FASTCALL | METH_KEYWORDS,
     "reseal($self, form, recipients)\n--\n\n"
     "The age file (age-encryption.org/v1), as bytes, of the text of `form`\n"
     "sealed for `recipients`: a str (one age1... X25519 recipient, or a\n"
     "recipients file's text, one a line) or an iterable of str, one recipient\n"
     "each. A new file key every call: no two files are the same. A form\n"
     "that gives no text raises DecryptError, a recipient refused ValueError."},
    {"reseal_many", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(key_reseal_many)),
     METH_FASTCALL | METH_KEYWORDS,
     "reseal_many($self, forms, recipients, jobs=None, errors='raise')\n--\n\n"
     "The age files of `forms` (an iterable), in their order, each as reseal\n"
     "makes it, on up to `jobs` threads (None: one per processor) with the\n"
     "GIL released; the recipients are read once. A failed form raises\n"
     "DecryptError whose index says which one (errors='raise'), or gives None\n"
     "in its place (errors='none')."},
    {"close", key_close, METH_NOARGS,
     "close($self, /)\n--\n\n"
     "Wipes the key material: the Key can no longer be used (ValueError).\n"
     "A batch running on another thread finishes first. Closing again does\n"
     "nothing."},
    {"__enter__", key_enter, METH_NOARGS,
     "__enter__($self, /)\n--\n\nThe Key itself; the end of the with block closes it."},
    {"__exit__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(key_exit)),
     METH_FASTCALL, "__exit__($self, exc_type, exc_value, traceback, /)\n--\n\nCloses the Key."},
    {"from_raw", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(key_from_raw)),
     METH_FASTCALL | METH_KEYWORDS | METH_CLASS,
     "from_raw($type, key, *, encoding=None)\n--\n\n"
     "The Key of its 5 raw bytes (a bytes-like object): the first 5 bytes of\n"
     "the MD5 hash of the pass phrase, all of the key a pass phrase gives, as\n"
     "recover finds them. It encrypts and decrypts as the pass phrases of that\n"
     "hash prefix do. Another length raises ValueError, whose message shows no\n"
     "byte of the key; a Key's repr never shows it either."},
    // Key[bytes] and Key[str], the types' names for a Key without and with an encoding.
    {"__class_getitem__", Py_GenericAlias, METH_O | METH_CLASS,
     "__class_getitem__($type, item, /)\n--\n\n"
     "Key[bytes] or Key[str]: a Key that decrypts to bytes or to str."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot key_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(key_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(key_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(key_traverse)},
    {Py_tp_methods, key_methods},
    {Py_tp_doc, const_cast<char*>(key_doc)},
    {0, nullptr},
};

} // namespace

#ifdef TEXTCRYPT_PYTHON_TEST_HOOKS
PyObject* key_holds_material(PyObject* module, PyObject* key)
{
    if (!PyObject_TypeCheck(key,
                            reinterpret_cast<PyTypeObject*>(state_of_module(module).key_type))) {
        PyErr_SetString(PyExc_TypeError, "a Key is needed");
        return nullptr;
    }
    // A key without its material (moved out and wiped) refuses to encrypt.
    try {
        static_cast<void>(key_object_of(key).key.encrypt("x"));
        Py_RETURN_TRUE;
    } catch (const std::logic_error&) {
        Py_RETURN_FALSE;
    }
}
#endif

PyType_Spec key_spec = {"textcrypt.Key", sizeof(key_object), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC, key_slots};

} // namespace textcrypt::python
