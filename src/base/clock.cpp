/*
 * Reads the monotonic clock as one nanosecond count and the wall clock as seconds plus
 * nanoseconds, both through clock_gettime.
 */
#include "base/clock.h"

#include <ctime>

namespace velloran {

int64_t monotonic_now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

uint64_t elapsed_ms_since(int64_t start_ns) {
  int64_t now = monotonic_now_ns();
  // A reading at or before the start gives 0, never a wrapped unsigned difference.
  return now > start_ns ? static_cast<uint64_t>(now - start_ns) / 1'000'000 : 0;
}

WallTime wall_clock_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return WallTime{static_cast<int64_t>(now.tv_sec), static_cast<int32_t>(now.tv_nsec)};
}

}  // namespace velloran
