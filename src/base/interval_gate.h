// Lets a loop do something periodic (run signal handlers, ask for a lock)
// by time rather than by a count of iterations: iterations that take
// microseconds and ones that take seconds are both served within an
// interval of the clock.
#pragma once

#include <algorithm>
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
      : interval_ns_(interval_ns),
        last_read_ns_(coarse_monotonic_now_ns()),
        next_ns_(last_read_ns_ + interval_ns) {}

  // true when the interval has passed since it last said so (or since it
  // was made); the next interval starts now.
  //
  // The clock is read at every call while calls are slow. While they are
  // fast (a run of calls passes within one tick of the coarse clock, a few
  // milliseconds) it is read at every second call, then every fourth, and
  // so on up to every kMaxStride-th: a reading costs as much as a simple
  // iteration, and those few iterations together take less than a tick. The
  // first run of calls that spans a tick sets the stride back to one.
  bool open() {
    if (--countdown_ > 0) return false;
    const int64_t now = coarse_monotonic_now_ns();
    stride_ = now == last_read_ns_ ? std::min(stride_ * 2, kMaxStride) : 1;
    countdown_ = stride_;
    last_read_ns_ = now;
    if (now < next_ns_) return false;
    next_ns_ = now + interval_ns_;
    return true;
  }

 private:
  static constexpr int kMaxStride = 16;

  int64_t interval_ns_;
  int64_t last_read_ns_;
  int64_t next_ns_;
  int stride_ = 1;
  int countdown_ = 1;
};

}  // namespace velloran
