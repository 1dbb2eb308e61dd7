#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "base/identity_set.h"
#include "json/json_value.h"
#include "test_support.h"

using velloran::IdentitySet;

// Unreserved, reserved with a filter and then outgrown, reserved with room:
// every answer and size as a standard set gives them, with questions asked
// between insertions (while some new keys still wait to be placed).
TEST(IdentitySet, AgreesWithAStandardSetThroughGrowth) {
  const uint64_t filtered = velloran::kMinFilteredKeys;
  const uint64_t inserts = 4 * filtered;
  for (uint64_t reserved : {uint64_t{0}, filtered, 4 * filtered}) {
    IdentitySet set;
    if (reserved > 0) set.reserve(reserved);
    std::unordered_set<std::string> reference;
    // Keys that share prefixes, the empty key, binary bytes and long keys;
    // many repeats, yet more distinct keys than the smaller reservation.
    auto key_of = [&](uint64_t i) {
      std::string key = std::to_string(i % (inserts / 3));
      if (i % 3 == 0) key += std::string(1, '\0');
      if (i % 5 == 0) key += std::string(20, 'L');
      if (i % 11 == 0) key.clear();
      return key;
    };
    for (uint64_t i = 0; i < inserts; ++i) {
      std::string key = key_of(i);
      bool fresh = reference.insert(key).second;
      ASSERT_EQ(set.insert(key), fresh) << reserved << " " << i;
      ASSERT_EQ(set.size(), reference.size());
      if (i % 7 == 0) {
        std::string other = key_of(i * 31 + 17);
        ASSERT_EQ(set.insert(other), reference.insert(other).second) << reserved << " " << i;
      }
    }
    ASSERT_GT(reference.size(), filtered);
    for (uint64_t i = 0; i < inserts / 2; ++i) {
      for (const std::string& key : {std::to_string(i), std::to_string(i) + std::string(1, '\0')})
        EXPECT_EQ(set.insert(key), reference.insert(key).second) << key;
    }
    EXPECT_FALSE(set.insert(""));
    EXPECT_EQ(set.size(), reference.size());
  }
}

// Far more keys than the filter was made for: it answers "maybe" almost
// always, and the answers stay exact.
TEST(IdentitySet, OverfullFilterStaysExact) {
  IdentitySet set;
  set.reserve(velloran::kMinFilteredKeys);
  for (uint64_t i = 0; i < 300000; ++i) ASSERT_TRUE(set.insert(std::to_string(i * 2))) << i;
  uint64_t odd = 0;
  for (uint64_t i = 0; i < 300000; i += 7, ++odd) {
    ASSERT_FALSE(set.insert(std::to_string(i * 2)));
    ASSERT_TRUE(set.insert(std::to_string(i * 2 + 1)));
  }
  EXPECT_EQ(set.size(), 300000u + odd);
}

TEST(IdentitySet, HoldsIdentityKeysApart) {
  using velloran::JsonValue;
  IdentitySet set;
  for (const JsonValue& v : {JsonValue::uint(1), JsonValue::real(1.0), JsonValue::string("1"),
                             JsonValue::real(0.0), JsonValue::real(-0.0), JsonValue::null()})
    EXPECT_TRUE(set.insert(identity_key(v)));
  EXPECT_FALSE(set.insert(identity_key(JsonValue::integer(1))));
  EXPECT_EQ(set.size(), 6u);
}

// Keys around the 8 bytes that fit a slot, sharing prefixes and zero bytes,
// in a table reserved up front and in one that grows, and long keys that
// fill several arena blocks.
TEST(IdentitySet, InlineAndStoredKeysStayApart) {
  std::vector<std::string> keys;
  for (size_t len = 0; len <= 10; ++len) {
    keys.push_back(std::string(len, '\0'));
    if (len == 0) continue;
    keys.push_back(std::string(len, 'a'));
    keys.push_back(std::string(len - 1, 'a') + 'b');
  }
  for (int i = 0; i < 3000; ++i) keys.push_back(std::string(40 + i % 50, 'k') + std::to_string(i));
  for (bool reserved : {true, false}) {
    IdentitySet set;
    if (reserved) set.reserve(keys.size());
    for (const std::string& k : keys) EXPECT_TRUE(set.insert(k)) << k.size();
    for (const std::string& k : keys) {
      EXPECT_FALSE(set.insert(k));
      EXPECT_TRUE(set.insert(k + "z"));
    }
    EXPECT_EQ(set.size(), 2 * keys.size());
  }
}

TEST(IdentitySet, KeepsKeysIntactAcrossBlocks) {
  IdentitySet set;
  std::vector<std::string> keys;
  // Enough bytes to fill several blocks, plus one key larger than a block.
  for (int i = 0; i < 30000; ++i) keys.push_back(std::to_string(i) + std::string(100, 'x'));
  keys.push_back(std::string(3 << 20, 'y'));
  keys.push_back("");
  for (const auto& k : keys) EXPECT_TRUE(set.insert(k));
  for (const auto& k : keys) EXPECT_FALSE(set.insert(k));
  EXPECT_EQ(set.size(), keys.size());
  EXPECT_TRUE(set.insert(std::string(3 << 20, 'y') + "z"));
}
