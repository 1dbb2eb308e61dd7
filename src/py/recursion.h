// The interpreter's count of recursion, for native code that runs Python
// code.
//
// A Python function that calls into the library, which calls back into
// Python code (a callback that streams again, a signal handler that
// generates), recurses through native frames that the interpreter cannot
// see. Entering one level of its count of recursion for each such call makes
// deep re-entry end with RecursionError, as it does through the
// interpreter's own builtins, rather than with a stack overflow.
#pragma once

#include <cxxabi.h>

#include "py/errors.h"

namespace velloran::py {

class RecursionLevel {
 public:
  // `units` of the count: native code that holds far more stack than a
  // plain call before it runs Python code counts as that many calls, as the
  // interpreter counts its own evaluation loop twice, so that the limit
  // still comes before the end of the stack.
  explicit RecursionLevel(int units = 1) {
    while (entered_ < units) {
      if (Py_EnterRecursiveCall(" while calling a Python object") != 0) {
        leave();  // RecursionError stays pending
        return;
      }
      ++entered_;
    }
  }
  ~RecursionLevel() { leave(); }
  // false when the limit was reached: RecursionError is pending and the
  // Python code must not be run.
  bool entered() const { return entered_ > 0; }
  // For a thread the interpreter ends at exit (py/errors.h), which no
  // longer holds the lock: leaves the count as it is.
  void release() { entered_ = 0; }
  RecursionLevel(const RecursionLevel&) = delete;
  RecursionLevel& operator=(const RecursionLevel&) = delete;

 private:
  void leave() {
    for (; entered_ > 0; --entered_) Py_LeaveRecursiveCall();
  }
  int entered_ = 0;
};

// Runs python(), which runs Python code, one level deeper in the count;
// at the limit, PythonError with the RecursionError pending.
template <class F>
decltype(auto) one_level_deeper(F&& python) {
  RecursionLevel level;
  if (!level.entered()) throw_pending();
  try {
    return python();
  } catch (const abi::__forced_unwind&) {
    level.release();
    throw;
  }
}

}  // namespace velloran::py
