// Signal handlers at the safe points of a long call.
//
// CPython only runs a Python signal handler (the one that turns Ctrl-C into
// KeyboardInterrupt among them) when bytecode runs or a C function asks it
// to; a native call that runs for long must ask now and then, at points
// where the handler's Python code may run and where ending the call leaves
// nothing half done, and by time, not by a count of items (an item may take
// a microsecond or seconds). Handlers run on the main thread only, but since
// CPython 3.12 asking also runs a collection the interpreter has scheduled,
// on any thread: finalisers, so Python code in which the interpreter may end
// the thread at exit (py/errors.h).
#pragma once

#include <cstdint>

#include "base/interval_gate.h"
#include "py/errors.h"
#include "py/gc_pause.h"

namespace velloran::py {

// Runs the pending handlers, one level deeper in the interpreter's count of
// recursion (handlers are Python code that may call the library again).
// false once a handler raised, its exception left pending. At the recursion
// limit the handlers are left for later, as if none were pending.
bool run_signal_handlers();

// Whether the calling thread is the one that runs signal handlers (the
// main thread), so that work done without the lock knows whether it ever
// needs to take the lock back to ask. Needs the lock.
bool thread_runs_signal_handlers();

class SignalCheck {
 public:
  // With `pause`, the handlers run with the collector as its owners left it
  // (see GcPause).
  explicit SignalCheck(GcPause* pause = nullptr)
      : pause_(pause), gate_(kStopCheckIntervalNs) {}

  // Runs the pending handlers now. true when the call may go on; false once
  // a handler raised, its exception left pending for throw_if_raised().
  bool may_continue() {
    if (raised_) return false;
    raised_ = !(pause_ ? pause_->hand_back_around(run_signal_handlers) : run_signal_handlers());
    return !raised_;
  }
  // may_continue(), but asking only once kStopCheckIntervalNs has passed since
  // it last asked: for every item of a loop.
  bool may_continue_when_due() { return !gate_.open() ? !raised_ : may_continue(); }
  // may_continue_when_due() for code that can throw: PythonError when a
  // handler raised.
  void check_when_due() {
    if (!may_continue_when_due()) throw_pending();
  }
  // After a call that was given may_continue(): PythonError with the
  // handler's exception when one raised, whatever the call answered.
  void throw_if_raised() const {
    if (raised_) throw_pending();
  }

 private:
  GcPause* pause_;
  IntervalGate gate_;
  bool raised_ = false;
};

}  // namespace velloran::py
