// Lets a loop do something periodic (run signal handlers, ask for a lock)
// by time rather than by a count of iterations, at the cost of one coarse
// clock reading per iteration: iterations that take microseconds and ones
// that take seconds are both served within an interval of the clock.
#pragma once

#include <cstdint>

#include "base/clock.h"

namespace velloran {

// How often long work asks whether it is to stop (a caller's signal
// handlers): well under the tenth of a second in which a person expects
// Ctrl-C to take effect, seldom enough that asking costs nothing beside the
// work.
constexpr int64_t kStopCheckIntervalNs = 20'000'000;

class IntervalGate {
 public:
  // Opens first `interval_ns` after it is made.
  explicit IntervalGate(int64_t interval_ns)
      : interval_ns_(interval_ns), next_ns_(coarse_monotonic_now_ns() + interval_ns) {}

  // true when the interval has passed since it last said so (or since it
  // was made); the next interval starts now.
  bool open() {
    const int64_t now = coarse_monotonic_now_ns();
    if (now < next_ns_) return false;
    next_ns_ = now + interval_ns_;
    return true;
  }

 private:
  int64_t interval_ns_;
  int64_t next_ns_;
};

}  // namespace velloran
