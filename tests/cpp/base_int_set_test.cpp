#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <unordered_set>
#include <vector>

#include "base/int_set.h"

using velloran::IntSet;

// Unreserved, reserved with a filter and then outgrown, reserved with room:
// every answer and size as a standard set gives them, with repeats asked
// while new values still wait to be placed. The values include the one the
// table marks free slots with (0), the extremes, and families that share
// their low or high bits.
TEST(IntSet, AgreesWithAStandardSetThroughGrowth) {
  const uint64_t filtered = IntSet::kMinFiltered;
  const uint64_t inserts = 4 * filtered;
  auto value_of = [&](uint64_t i) -> uint64_t {
    uint64_t k = i % (inserts / 3);
    switch (i % 5) {
      case 0: return k;                       // 0, 1, 2, ...
      case 1: return k << 32;                 // equal low halves
      case 2: return ~k;                      // near UINT64_MAX
      case 3: return k * 0x9E3779B97F4A7C15;  // spread
      default: return static_cast<uint64_t>(std::numeric_limits<int64_t>::min()) + k;
    }
  };
  for (uint64_t reserved : {uint64_t{0}, filtered, 4 * filtered}) {
    IntSet set;
    if (reserved > 0) set.reserve(reserved);
    std::unordered_set<uint64_t> reference;
    for (uint64_t i = 0; i < inserts; ++i) {
      uint64_t v = value_of(i);
      ASSERT_EQ(set.insert(v), reference.insert(v).second) << reserved << " " << i;
      ASSERT_EQ(set.size(), reference.size());
      if (i % 7 == 0) {
        uint64_t again = value_of(i / 2);
        ASSERT_EQ(set.insert(again), reference.insert(again).second) << reserved << " " << i;
      }
    }
    ASSERT_GT(reference.size(), filtered);
    for (uint64_t v : {uint64_t{0}, uint64_t{1}, UINT64_MAX, uint64_t{1} << 63})
      EXPECT_EQ(set.insert(v), reference.insert(v).second) << v;
    EXPECT_EQ(set.size(), reference.size());
  }
}

// Far more values than the filter was made for: it answers "maybe" almost
// always, and the answers stay exact.
TEST(IntSet, OverfullFilterStaysExact) {
  IntSet set;
  set.reserve(IntSet::kMinFiltered);
  for (uint64_t i = 0; i < 300000; ++i) ASSERT_TRUE(set.insert(i * 2)) << i;
  uint64_t odd = 0;
  for (uint64_t i = 0; i < 300000; i += 7, ++odd) {
    ASSERT_FALSE(set.insert(i * 2));
    ASSERT_TRUE(set.insert(i * 2 + 1));
  }
  EXPECT_EQ(set.size(), 300000u + odd);
}
