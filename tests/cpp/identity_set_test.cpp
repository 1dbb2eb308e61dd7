#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "generator/identity_set.h"
#include "json/json_value.h"

using velloran::generator::IdentitySet;

TEST(IdentitySet, AgreesWithAStandardSetThroughGrowth) {
  IdentitySet set;
  std::unordered_set<std::string> reference;
  // Keys that share prefixes, the empty key and binary bytes; many repeats.
  for (uint64_t i = 0; i < 20000; ++i) {
    std::string key = std::to_string(i % 7919);
    if (i % 3 == 0) key += std::string(1, '\0');
    if (i % 11 == 0) key.clear();
    bool fresh = reference.insert(key).second;
    ASSERT_EQ(set.insert(key), fresh) << i;
    ASSERT_EQ(set.size(), reference.size());
  }
  for (uint64_t i = 0; i < 10000; ++i) {
    std::string key = std::to_string(i);
    EXPECT_EQ(set.contains(key), reference.contains(key)) << key;
    EXPECT_EQ(set.contains(key + std::string(1, '\0')), reference.contains(key + std::string(1, '\0')));
  }
  EXPECT_TRUE(set.contains(""));
}

TEST(IdentitySet, HoldsIdentityKeysApart) {
  using velloran::JsonValue;
  IdentitySet set;
  for (const JsonValue& v : {JsonValue::uint(1), JsonValue::real(1.0), JsonValue::string("1"),
                             JsonValue::real(0.0), JsonValue::real(-0.0), JsonValue::null()})
    EXPECT_TRUE(set.insert(velloran::identity_key(v)));
  EXPECT_FALSE(set.insert(velloran::identity_key(JsonValue::integer(1))));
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
      EXPECT_TRUE(set.contains(k));
      EXPECT_FALSE(set.insert(k));
      EXPECT_FALSE(set.contains(k + "z"));
    }
    EXPECT_EQ(set.size(), keys.size());
  }
}
