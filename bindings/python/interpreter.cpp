#include "interpreter.h"

#include <exception>
#include <stdexcept>

#include "textcrypt.hpp"

namespace textcrypt::python {
namespace {

// The exception in flight, as a std::exception, or null for any other.
const std::exception* current_exception_object() noexcept
{
    try {
        throw;
    } catch (const std::exception& e) {
        return &e;
    } catch (...) {
        return nullptr;
    }
}

} // namespace

PyObject* set_error_from_exception() noexcept
{
    const std::exception* const e = current_exception_object();
    switch (current_failure()) {
    case failure::out_of_memory:
        // Python's own, made beforehand: making a message may fail now.
        return PyErr_NoMemory();
    case failure::too_long:
        // The library's message names what is too long (the text, the form),
        // which failure_message(failure::too_long) leaves to its caller.
        PyErr_SetString(PyExc_OverflowError, e ? e->what() : failure_message(failure::too_long));
        return nullptr;
    case failure::holds_zero_byte:
        // Named by the library's message too (the pass phrase, the text).
        PyErr_SetString(PyExc_ValueError,
                        e ? e->what() : failure_message(failure::holds_zero_byte));
        return nullptr;
    case failure::does_not_decrypt:
    case failure::opens_under_several_keys: // no call here takes several keys
        // No exception is of this kind: a form that gives no text is
        // DecryptError, which raise_decrypt_error raises (a ValueError too).
        PyErr_Format(PyExc_ValueError, "textcrypt: %s", failure_message(failure::does_not_decrypt));
        return nullptr;
    case failure::other:
        break;
    }
    // The library's other refusals of an argument (a raw key of another length,
    // a key search with no forms) are ValueError, as Python's own are.
    if (dynamic_cast<const std::invalid_argument*>(e) != nullptr)
        PyErr_SetString(PyExc_ValueError, e->what());
    else if (e != nullptr)
        PyErr_Format(PyExc_RuntimeError, "textcrypt: %s: %s", failure_message(failure::other),
                     e->what());
    else
        PyErr_Format(PyExc_RuntimeError, "textcrypt: %s", failure_message(failure::other));
    return nullptr;
}

} // namespace textcrypt::python
