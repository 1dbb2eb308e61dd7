// The error bridge between C++ and Python.
//
// Inside the binding layer a pending Python exception travels as the C++
// exception PythonError until the method boundary, where guard() turns every
// outcome into a Python result: PythonError leaves the exception pending,
// std::bad_alloc becomes MemoryError, and any other C++ exception becomes the
// internal-failure exception (a class derived directly from BaseException).
// The one thing that passes through is the forced unwind with which the
// interpreter ends a thread at exit (see guard()).
#pragma once

#include <cxxabi.h>

#include <string>
#include <string_view>

#include "base/result.h"
#include "py/handle.h"

namespace velloran::py {

// Thrown when a Python exception is pending.
struct PythonError {};

// Throws PythonError; sets SystemError first when nothing is pending.
[[noreturn]] void throw_pending();

// Returns `p` as a Ref, or throws PythonError when it is null.
inline Ref check(PyObject* p) {
  if (!p) throw_pending();
  return Ref::steal(p);
}

[[noreturn]] void raise(PyObject* exc_type, const std::string& message);
[[noreturn]] void raise_type_error(const std::string& message);

// The ValueError for an engine Error: its only argument is the message.
PyObject* value_error(Error error);
[[noreturn]] void raise_value_error(Error error);

// Raises an unexpected internal failure with `message`.
void set_internal_failure(std::string_view message);
// The same, thrown as PythonError for code inside guard().
[[noreturn]] void raise_internal_failure(std::string_view message);

// Takes the pending exception as "Qualname: str()" (or
// "Qualname: <exception str() failed>"), clearing it. Text that is not valid
// UTF-8 after encoding surrogates through has U+FFFD in its place.
std::string take_pending_as_text();

// str() of an object as UTF-8, or throws PythonError.
std::string str_of(PyObject* o);

// The __qualname__ of an object's type.
std::string type_qualname(PyObject* o);

// Makes sure this thread's C++ exception state exists. The runtime keeps it
// in thread-local storage that is allocated on the thread's first use, and
// when that allocation fails the dynamic loader ends the process (exit 127)
// instead of reporting anything. So it is touched here, at the entry of every
// call from Python, before the call can exhaust memory: a later throw on a
// thread that is out of memory then finds it in place, and the exception
// itself comes from the runtime's emergency pool. This holds whether the C++
// runtime is a shared library or linked into the module.
inline void prepare_thread_for_exceptions() {
  // The function is declared const: the volatile store keeps the call.
  abi::__cxa_eh_globals* volatile globals = abi::__cxa_get_globals();
  (void)globals;
}

// The end of a thread at interpreter exit. When the interpreter finalises,
// it ends every daemon thread that asks for the lock again by calling
// pthread_exit inside that request: a forced unwind (abi::__forced_unwind)
// through the thread's frames up to its start, after which the thread never
// holds the lock. It must never be caught without being rethrown (the
// process aborts), must not cross a noexcept boundary, and nothing on its
// way may touch Python objects. Any call that runs Python code or asks for
// the lock can be ended this way. Code holding references across such a
// call lets go of them without releasing them (a leak at exit, as the
// interpreter leaks the rest of the thread's stack): run_python() below, or
// a catch of its own.

// Runs call(), which may run Python code; should the interpreter end the
// thread meanwhile, `held` are let go of unreleased before the unwind goes on.
template <class F, class... Held>
decltype(auto) run_python(F&& call, Held&... held) {
  try {
    return call();
  } catch (const abi::__forced_unwind&) {
    ((void)held.release(), ...);
    throw;
  }
}

// Not noexcept on purpose: the forced unwind of a thread ended at exit
// passes through (see above).
template <class F>
PyObject* guard(F&& body) {
  prepare_thread_for_exceptions();
  try {
    return body().release();
  } catch (const abi::__forced_unwind&) {
    throw;
  } catch (const PythonError&) {
    if (!PyErr_Occurred())
      PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    set_internal_failure(e.what());
  } catch (...) {
    set_internal_failure("unknown internal failure");
  }
  return nullptr;
}

// guard() for slots that return an int (0 success, -1 failure).
template <class F>
int guard_status(F&& body) {
  PyObject* r = guard([&] {
    body();
    return Ref::borrow(Py_None);
  });
  if (!r) return -1;
  Py_DECREF(r);
  return 0;
}

}  // namespace velloran::py
