// The state of one textcrypt._textcrypt module object: what its functions and
// its Key type reach it by. Each import of the extension (each interpreter,
// each fresh load) makes a module of its own, with its own state (multi-phase
// initialization); nothing of Python's is held across modules.
#ifndef TEXTCRYPT_PYTHON_MODULE_H
#define TEXTCRYPT_PYTHON_MODULE_H

#include "interpreter.h"

namespace textcrypt::python {

struct module_state {
    PyObject* decrypt_error; // textcrypt.DecryptError
    PyObject* key_type;      // textcrypt.Key
};

// The state of `module`, a textcrypt._textcrypt module.
inline module_state& state_of_module(PyObject* module)
{
    return *static_cast<module_state*>(PyModule_GetState(module));
}

// The state of the module that made `type` (PyType_FromModuleAndSpec).
inline module_state& state_of_type(PyTypeObject* type)
{
    return *static_cast<module_state*>(PyType_GetModuleState(type));
}

} // namespace textcrypt::python

#endif
