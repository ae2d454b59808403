// Where the Python module meets the interpreter, shared by all its files as
// CPython's hash modules share Modules/hashlib.h: the GIL, the references the
// module owns, and C++ exceptions turned into Python ones.
//
// C++ exceptions never reach Python: every entry point runs its body through
// guarded(), which sets the matching Python exception (only the unwinding that
// ends a thread goes through, see python_objects_left_alone). Bytes that held texts or pass
// phrases in the module's own storage are wiped before it is given up;
// Python's own objects (the arguments, the results) are Python's.
#ifndef TEXTCRYPT_PYTHON_INTERPRETER_H
#define TEXTCRYPT_PYTHON_INTERPRETER_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

// The oldest interpreter the module builds for, as pyproject.toml declares it:
// it uses Py_NewRef and PyModule_AddObjectRef, both new in 3.10.
#if PY_VERSION_HEX < 0x030A0000
#error "the Python module needs CPython 3.10 or later"
#endif

#include <cxxabi.h>

#include <cstddef>
#include <exception>
#include <utility>

namespace textcrypt::python {

// Whether the module's cleanups must leave Python's objects alone: once the
// interpreter is finalizing, it ends every other thread that asks for the GIL
// by pthread_exit, which unwinds the thread's stack (abi::__forced_unwind,
// which must go on to the thread's end) and runs the cleanups without the GIL
// while the interpreter frees its objects. A thread asks for it wherever a
// call waits (taking the GIL back after a batch's work) or runs Python code
// (a generator of items, a codec written in Python). The finalizing thread
// itself then leaves what its calls held to the process's end.
inline bool python_objects_left_alone() noexcept
{
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing();
#else
    return _Py_IsFinalizing();
#endif
}

// Runs `work` with the GIL released; C++ exceptions are rethrown once it is held again.
template <class Work> void without_gil(const Work& work)
{
    std::exception_ptr error;
    PyThreadState* const state = PyEval_SaveThread();
    try {
        work();
    } catch (...) {
        error = std::current_exception();
    }
    PyEval_RestoreThread(state);
    if (error) std::rethrow_exception(error);
}

// The size of the input from which a single call releases the GIL while it
// works, as CPython's hashlib does from HASHLIB_GIL_MINSIZE (the same 2 KiB):
// handing the GIL over and taking it back costs about what encrypting or
// decrypting 2 KiB does, so a shorter call keeps it, and a long one (a text
// of megabytes takes milliseconds) lets the other threads run.
inline constexpr std::size_t gil_release_minimum = 2048;

// Runs `work` on input of `size` bytes, with the GIL released from
// gil_release_minimum on. What `work` reads must stay alive and in place
// without the GIL: bytes and str are immutable, a buffer is held.
template <class Work> void without_gil_from_minimum(std::size_t size, const Work& work)
{
    if (size < gil_release_minimum)
        work();
    else
        without_gil(work);
}

// A reference the module owns, dropped when it goes (see python_objects_left_alone).
class reference {
  public:
    explicit reference(PyObject* object) noexcept : object_(object) {}
    reference(const reference&) = delete;
    reference& operator=(const reference&) = delete;
    ~reference()
    {
        if (!python_objects_left_alone()) Py_XDECREF(object_);
    }

    PyObject* get() const noexcept { return object_; }
    PyObject* release() noexcept { return std::exchange(object_, nullptr); }

  private:
    PyObject* object_;
};

// Sets the Python exception for the C++ exception in flight; returns null.
PyObject* set_error_from_exception() noexcept;

// Runs `body`, turning a C++ exception into the Python one. The unwinding
// that ends a thread (see python_objects_left_alone) is not an exception: it
// goes on.
template <class Body> PyObject* guarded(const Body& body)
{
    try {
        return body();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        return set_error_from_exception();
    }
}

} // namespace textcrypt::python

#endif
