// textcrypt.reseal, Key.reseal and Key.reseal_many: forms opened under a key
// and their texts sealed as age files (textcrypt_age.hpp) for X25519
// recipients. Every function here that returns null has set a Python
// exception.
#ifndef TEXTCRYPT_PYTHON_RESEAL_H
#define TEXTCRYPT_PYTHON_RESEAL_H

#include "interpreter.h"

#include <string_view>

#include "textcrypt.hpp"

namespace textcrypt::python {

// The age file, as bytes, of the text `form` holds under `key` for
// `recipients` (a str, one recipient or a recipients file's text, or an
// iterable of str, one recipient each); DecryptError where the form gives no
// text, ValueError (the library's words) for a recipient refused.
PyObject* reseal_with(PyObject* decrypt_error, const pass_phrase_key& key, std::string_view form,
                      PyObject* recipients);

// Key.reseal_many's arguments after the Key: the age files of `forms` under
// `key` for `recipients`, a list of bytes in their order, made on worker
// threads with the GIL released; DecryptError (its index the first failed
// form's) unless errors="none" asks for None in a failed form's place.
PyObject* reseal_many_with(PyObject* decrypt_error, const pass_phrase_key& key,
                           PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// textcrypt.reseal(pass_phrase, recipients, form, *, encoding=None).
PyObject* module_reseal(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames);

} // namespace textcrypt::python

#endif
