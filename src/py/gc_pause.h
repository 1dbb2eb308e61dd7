// Pauses the cyclic garbage collector while a large result is built (it
// would otherwise scan the growing containers again and again), restoring
// its earlier state on every path.
//
// The collector's switch is the user's: no other code may see it changed by
// the pause. Other code runs inside the call only where the call runs Python
// code (signal handlers; other threads take the lock meanwhile), so around
// that code the switch is set back as its owners left it, and what they make
// of it (a gc.disable() in a handler or another thread) is what the call
// restores at its end.
#pragma once

#include <cxxabi.h>

#include "py/python.h"

namespace velloran::py {

class GcPause {
 public:
  GcPause() : was_enabled_(PyGC_Disable()) {}
  ~GcPause() {
    if (was_enabled_ == 1) PyGC_Enable();
  }

  // Runs python(), which may run Python code, with the collector as its
  // owners left it, then pauses it again.
  template <class F>
  auto hand_back_around(F&& python) {
    if (was_enabled_ == 1) PyGC_Enable();
    try {
      auto result = python();
      was_enabled_ = PyGC_Disable();
      return result;
    } catch (const abi::__forced_unwind&) {
      release();
      throw;
    } catch (...) {
      was_enabled_ = PyGC_Disable();
      throw;
    }
  }

  // For a thread the interpreter ends at exit (py/errors.h), which must not
  // touch the collector: leaves it as it is.
  void release() { was_enabled_ = 0; }
  GcPause(const GcPause&) = delete;
  GcPause& operator=(const GcPause&) = delete;

 private:
  int was_enabled_;
};

}  // namespace velloran::py
