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

} // namespace textcrypt::python

#endif
