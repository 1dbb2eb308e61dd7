#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/clock.h"
#include "base/interval_gate.h"

namespace velloran {
namespace {

// Calls slower than a tick of the coarse clock each read it, so each finds
// the interval (here shorter than a call) passed.
TEST(IntervalGate, OpensAtEverySlowCall) {
  IntervalGate gate(1'000'000);
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(6));
    EXPECT_TRUE(gate.open()) << i;
  }
}

// Fast calls read the clock only now and then, yet it opens about once per
// interval, neither more often nor much later.
TEST(IntervalGate, OpensOncePerIntervalUnderFastCalls) {
  constexpr int64_t kInterval = 20'000'000;
  IntervalGate gate(kInterval);
  const int64_t start = monotonic_now_ns();
  int64_t last_open = start;
  int64_t longest_gap = 0;
  int opened = 0;
  while (monotonic_now_ns() - start < 400'000'000) {
    if (!gate.open()) continue;
    const int64_t now = monotonic_now_ns();
    longest_gap = std::max(longest_gap, now - last_open);
    last_open = now;
    ++opened;
  }
  EXPECT_GE(opened, 10);
  EXPECT_LE(opened, 20);
  // The interval plus two ticks of the coarse clock (a few ms each).
  EXPECT_LT(longest_gap, kInterval + 20'000'000);
}

}  // namespace
}  // namespace velloran
