// Pauses the cyclic garbage collector while a large result is built (it
// would otherwise scan the growing containers again and again), restoring
// its earlier state on every path.
#pragma once

#include "py/python.h"

namespace velloran::py {

class GcPause {
 public:
  GcPause() : was_enabled_(PyGC_Disable()) {}
  ~GcPause() {
    if (was_enabled_ == 1) PyGC_Enable();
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
