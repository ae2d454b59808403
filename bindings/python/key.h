// textcrypt.Key: the key schedule of one pass phrase, worked out once, for
// any number of calls from any number of threads.
#ifndef TEXTCRYPT_PYTHON_KEY_H
#define TEXTCRYPT_PYTHON_KEY_H

#include "interpreter.h"

namespace textcrypt::python {

// textcrypt.DecryptError, set by the module's initialization.
extern PyObject* decrypt_error;

// The Key type, made from it by the module's initialization.
extern PyType_Spec key_spec;

} // namespace textcrypt::python

#endif
