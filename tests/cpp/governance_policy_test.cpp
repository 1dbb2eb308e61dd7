/*
 * Checks that PolicyStore finds a policy only by its exact id string, that put under an existing
 * id replaces the whole record, and that the empty string works as an ordinary id.
 */
#include <gtest/gtest.h>

#include "governance/governance_policy.h"

using velloran::enterprise::DataGovernancePolicy;
using velloran::enterprise::PolicyStore;

TEST(PolicyStore, FindsByExactIdOnly) {
  PolicyStore store;
  EXPECT_EQ(store.find("p1"), nullptr);
  store.put({"p1", "First", std::nullopt, false});
  ASSERT_NE(store.find("p1"), nullptr);
  EXPECT_EQ(store.find("p1")->name, "First");
  for (const char* other : {"P1", " p1", "p1 ", "p", ""}) EXPECT_EQ(store.find(other), nullptr) << other;
}

TEST(PolicyStore, ReplacesARecordUnderTheSameId) {
  PolicyStore store;
  store.put({"p1", "First", std::nullopt, false});
  // Every field changes, including the optional retention and the flag.
  store.put({"p1", "Second", 30u, true});
  const DataGovernancePolicy* p = store.find("p1");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->name, "Second");
  EXPECT_EQ(p->retention_days, 30u);
  EXPECT_TRUE(p->encryption_required);
}

TEST(PolicyStore, EmptyIdIsAKey) {
  PolicyStore store;
  store.put({"", "anonymous", std::nullopt, false});
  ASSERT_NE(store.find(""), nullptr);
  EXPECT_EQ(store.find("")->name, "anonymous");
}
