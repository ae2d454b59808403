// The results of the module's calls as Python objects: forms as str, texts
// as bytes or str, DecryptError for a form that gives no text. Every function
// here that returns null has set a Python exception, unless it says otherwise.
#ifndef TEXTCRYPT_PYTHON_RESULTS_H
#define TEXTCRYPT_PYTHON_RESULTS_H

#include "interpreter.h"

#include <string_view>
#include <vector>

#include "arguments.h"
#include "textcrypt.hpp"

namespace textcrypt::python {

// A str of the ASCII characters `chars`.
PyObject* ascii_str(std::string_view chars);

// Raises `decrypt_error` (textcrypt.DecryptError); `index` is the failed
// form's position in a batch, or negative for a single form (the exception's
// index is then None). The `encoding` the text was to be decoded with, when
// given, is among the causes.
PyObject* raise_decrypt_error(PyObject* decrypt_error, Py_ssize_t index, const char* encoding);

// Raises the error for a form pass_phrase_key::decrypt_text gave no text for:
// OverflowError for one longer than the library takes, else DecryptError (a
// form holding a NUL is damaged).
PyObject* raise_decrypt_failure(PyObject* decrypt_error, failure kind, const char* encoding);

// The form of `text` under `key`, as str.
PyObject* encrypt_with(const pass_phrase_key& key, std::string_view text);

// The text of `form` under `key` (pass_phrase_key::decrypt_text), or DecryptError.
PyObject* decrypt_with(PyObject* decrypt_error, const pass_phrase_key& key, std::string_view form,
                       bool lenient, const char* encoding);

// Key.decrypt_many: the texts of `forms` under `key`, a list in their order,
// or DecryptError for the first failed form unless options.none_for_failures.
PyObject* decrypt_all(PyObject* decrypt_error, const pass_phrase_key& key,
                      const std::vector<std::string_view>& forms,
                      const decrypt_many_options& options);

} // namespace textcrypt::python

#endif
