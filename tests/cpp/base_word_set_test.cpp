#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "base/word_set.h"

using velloran::IntSet;
using velloran::PairSet;

namespace {

// Values sharing their low or high bits, the all-zero value the table marks
// free slots with, the extremes; for pairs also values that differ in one
// word only.
uint64_t word_of(uint64_t i, uint64_t distinct) {
  uint64_t k = i % distinct;
  switch (i % 5) {
    case 0: return k;                       // 0, 1, 2, ...
    case 1: return k << 32;                 // equal low halves
    case 2: return ~k;                      // near UINT64_MAX
    case 3: return k * 0x9E3779B97F4A7C15;  // spread
    default: return static_cast<uint64_t>(std::numeric_limits<int64_t>::min()) + k;
  }
}

template <class Set>
typename Set::Value value_of(uint64_t i, uint64_t distinct) {
  typename Set::Value v{};
  v[0] = word_of(i, distinct);
  if constexpr (v.size() == 2) v[1] = i % 3 == 0 ? 0 : word_of(i / 3, distinct / 2);
  return v;
}

// Unreserved, reserved with a filter and then outgrown, reserved with room:
// every answer and size as a standard set gives them, with repeats asked
// while new values still wait to be placed.
template <class Set>
void agrees_with_a_standard_set() {
  const uint64_t filtered = velloran::kMinFilteredKeys;
  const uint64_t inserts = 4 * filtered;
  const uint64_t distinct = inserts / 3;
  for (uint64_t reserved : {uint64_t{0}, filtered, 4 * filtered}) {
    Set set;
    if (reserved > 0) set.reserve(reserved);
    std::set<typename Set::Value> reference;
    for (uint64_t i = 0; i < inserts; ++i) {
      auto v = value_of<Set>(i, distinct);
      ASSERT_EQ(set.insert(v), reference.insert(v).second) << reserved << " " << i;
      ASSERT_EQ(set.size(), reference.size());
      if (i % 7 == 0) {
        auto again = value_of<Set>(i / 2, distinct);
        ASSERT_EQ(set.insert(again), reference.insert(again).second) << reserved << " " << i;
      }
    }
    ASSERT_GT(reference.size(), filtered);
    for (uint64_t w : {uint64_t{0}, uint64_t{1}, UINT64_MAX, uint64_t{1} << 63}) {
      typename Set::Value v{};
      v.fill(w);
      EXPECT_EQ(set.insert(v), reference.insert(v).second) << w;
      v[0] = ~w;
      EXPECT_EQ(set.insert(v), reference.insert(v).second) << w;
    }
    EXPECT_EQ(set.size(), reference.size());
  }
}

}  // namespace

TEST(WordSet, IntSetAgreesWithAStandardSetThroughGrowth) { agrees_with_a_standard_set<IntSet>(); }
TEST(WordSet, PairSetAgreesWithAStandardSetThroughGrowth) {
  agrees_with_a_standard_set<PairSet>();
}

// Far more values than the filter was made for: it answers "maybe" almost
// always, and the answers stay exact.
TEST(WordSet, OverfullFilterStaysExact) {
  IntSet set;
  set.reserve(velloran::kMinFilteredKeys);
  for (uint64_t i = 0; i < 300000; ++i) ASSERT_TRUE(set.insert(i * 2)) << i;
  uint64_t odd = 0;
  for (uint64_t i = 0; i < 300000; i += 7, ++odd) {
    ASSERT_FALSE(set.insert(i * 2));
    ASSERT_TRUE(set.insert(i * 2 + 1));
  }
  EXPECT_EQ(set.size(), 300000u + odd);
}
