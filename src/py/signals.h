// Signal handlers at the safe points of a long call made with the lock held.
//
// CPython only runs a Python signal handler (the one that turns Ctrl-C into
// KeyboardInterrupt among them) when bytecode runs or a C function asks it
// to; a native call that keeps the lock for seconds must ask now and then,
// at points where the handler's Python code may run and where ending the
// call leaves nothing half done. Handlers run on the main thread only, but
// since CPython 3.12 asking also runs a collection the interpreter has
// scheduled, on any thread: finalisers, so Python code in which the
// interpreter may end the thread at exit (py/errors.h).
#pragma once

#include "py/errors.h"

namespace velloran::py {

class SignalCheck {
 public:
  // Runs the pending handlers (only the main thread ever has any). true
  // when the call may go on; false once a handler raised, its exception
  // left pending for throw_if_raised().
  bool may_continue() {
    if (raised_) return false;
    raised_ = PyErr_CheckSignals() < 0;
    return !raised_;
  }
  // may_continue() for code that can throw: PythonError when a handler
  // raised.
  void check() {
    if (!may_continue()) throw_pending();
  }
  // After a call that was given may_continue(): PythonError with the
  // handler's exception when one raised, whatever the call answered.
  void throw_if_raised() const {
    if (raised_) throw_pending();
  }

 private:
  bool raised_ = false;
};

}  // namespace velloran::py
