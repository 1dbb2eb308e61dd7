// The two clocks the engine reads: a monotonic one for how long a run took,
// the wall clock for when an audit event happened.
#pragma once

#include <cstdint>
#include <ctime>

namespace velloran {

// The monotonic clock's reading in nanoseconds.
int64_t monotonic_now_ns();
// The monotonic clock read cheaply (a few nanoseconds), to a few
// milliseconds: for deciding once per row whether something periodic is due.
// Inline, as it is read that often.
inline int64_t coarse_monotonic_now_ns() {
  timespec ts;
#if defined(CLOCK_MONOTONIC_COARSE)
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
#else
  clock_gettime(CLOCK_MONOTONIC, &ts);
#endif
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
// Whole milliseconds since `start_ns` (a monotonic_now_ns reading); 0 if the
// clock reads earlier.
uint64_t elapsed_ms_since(int64_t start_ns);

// The wall clock: seconds and nanoseconds since the Unix epoch (negative
// seconds for a system clock set before it).
struct WallTime {
  int64_t sec = 0;
  int32_t nsec = 0;  // 0..999999999
};
WallTime wall_clock_now();

}  // namespace velloran
