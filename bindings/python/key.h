// textcrypt.Key: the key schedule of one pass phrase, worked out once, for
// any number of calls from any number of threads.
#ifndef TEXTCRYPT_PYTHON_KEY_H
#define TEXTCRYPT_PYTHON_KEY_H

#include "interpreter.h"

namespace textcrypt::python {

// The Key type, which each module makes from it for itself
// (PyType_FromModuleAndSpec) and holds in its state: a Key's calls reach
// their module's state through their type.
extern PyType_Spec key_spec;

#ifdef TEXTCRYPT_PYTHON_TEST_HOOKS
// _textcrypt._holds_key_material(key), for the tests alone: whether the Key
// `key` still holds its key material (close() wipes it once no call uses it).
PyObject* key_holds_material(PyObject* module, PyObject* key);
#endif

} // namespace textcrypt::python

#endif
