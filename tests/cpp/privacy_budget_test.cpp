/*
 * Tests `make_budget` and `PrivacyBudget::spend` through their exact messages and the doubles they
 * leave behind. Totals are checked once at construction, then repeated charges fill the budget in
 * floating point. The tests pin the small absolute tolerance at exhaustion, the handling of zero,
 * negative, NaN and infinite charges, and that a refused spend changes no spent field. Each budget
 * comes from `make_budget`, whose result is read through `ok()`, `error()` and `value()`.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "privacy/budget.h"

using velloran::privacy::make_budget;
using velloran::privacy::PrivacyBudget;

namespace {
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TEST(PrivacyBudget, ConstructorRefusals) {
  struct Case { double eps, delta; const char* message; };
  const Case cases[] = {
      {0, 0, "epsilon must be > 0, got 0"},
      {-0.0, 0, "epsilon must be > 0, got -0"},
      {kNaN, 0, "epsilon must be > 0, got NaN"},
      {-1, 5, "epsilon must be > 0, got -1"},
      {1, 1, "delta must be in [0, 1), got 1"},
      {1, -0.5, "delta must be in [0, 1), got -0.5"},
      {1, kNaN, "delta must be in [0, 1), got NaN"},
  };
  for (const Case& c : cases) {
    auto b = make_budget(c.eps, c.delta);
    ASSERT_FALSE(b.ok()) << c.message;
    EXPECT_EQ(b.error().message, c.message);
  }
  // -0.0 passes the delta check because it compares equal to 0. The total keeps its sign bit, but
  // `remaining_delta` reports +0; `signbit` is needed because `EXPECT_EQ` sees no difference
  // between the two zeros.
  auto neg_zero_delta = make_budget(1, -0.0);
  ASSERT_TRUE(neg_zero_delta.ok());
  EXPECT_TRUE(std::signbit(neg_zero_delta->total_delta));
  EXPECT_FALSE(std::signbit(neg_zero_delta->remaining_delta()));
}

TEST(PrivacyBudget, TenTenthsFitOne) {
  PrivacyBudget b = make_budget(1.0, 0).value();
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(b.spend(0.1, 0).ok()) << i;
  // Ten additions of 0.1 sum to 0.9999999999999999 in doubles, leaving 1.1102230246251565e-16,
  // which does not count as exhausted.
  EXPECT_EQ(b.spent_epsilon, 0.9999999999999999);
  EXPECT_EQ(b.remaining_epsilon(), 1.1102230246251565e-16);
  EXPECT_FALSE(b.is_exhausted());
  auto st = b.spend(0.1, 0);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message,
            "privacy budget exhausted: 0.1 epsilon requested, only "
            "0.00000000000000011102230246251565 remaining of 1 total");
  // The refused eleventh charge leaves `spent_epsilon` where it was.
  EXPECT_EQ(b.spent_epsilon, 0.9999999999999999);
}

TEST(PrivacyBudget, ToleranceIsAbsolute) {
  PrivacyBudget small = make_budget(0.3, 0).value();
  // 0.1+0.1+0.1 is 0.30000000000000004, a hair over the total, yet the third charge succeeds and
  // remaining reads 0.0.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(small.spend(0.1, 0).ok());
  EXPECT_EQ(small.remaining_epsilon(), 0.0);
  EXPECT_TRUE(small.is_exhausted());

  PrivacyBudget three = make_budget(3.0, 0).value();
  int ok = 0;
  while (three.spend(0.1, 0).ok()) ++ok;
  EXPECT_EQ(ok, 29);
  EXPECT_EQ(three.spend(0.1, 0).error().message,
            "privacy budget exhausted: 0.1 epsilon requested, only 0.09999999999999876 "
            "remaining of 3 total");

  PrivacyBudget tiny = make_budget(1e-20, 0).value();
  // A 2e-16 charge on a 1e-20 total still fits, so the tolerance does not scale with the total.
  EXPECT_TRUE(tiny.spend(2e-16, 0).ok());
}

TEST(PrivacyBudget, ZeroNegativeAndNaNCharges) {
  PrivacyBudget b = make_budget(0.3, 0).value();
  ASSERT_TRUE(b.spend(0.3, 0).ok());
  // Zero charges succeed even on an exhausted budget.
  EXPECT_TRUE(b.spend(0.0, 0).ok());
  EXPECT_TRUE(b.spend(-0.0, 0).ok());
  EXPECT_EQ(b.spend(-0.5, 0).error().message, "epsilon spend must be >= 0, got -0.5");
  EXPECT_EQ(b.spend(kNaN, 0).error().message, "epsilon spend must be >= 0, got NaN");
  EXPECT_EQ(b.spent_epsilon, 0.3);
  // A NaN delta is refused and no delta is recorded.
  EXPECT_FALSE(b.spend(0.0, kNaN).ok());
  EXPECT_EQ(b.spent_delta, 0.0);
}

TEST(PrivacyBudget, InfiniteTotal) {
  PrivacyBudget b = make_budget(kInf, 0).value();
  EXPECT_EQ(b.remaining_epsilon(), kInf);
  ASSERT_TRUE(b.spend(kInf, 0).ok());
  EXPECT_EQ(b.remaining_epsilon(), 0.0);  // inf - inf is NaN, read as 0
  EXPECT_TRUE(b.is_exhausted());
  // After exhaustion by an infinite charge, a finite charge is still accepted here.
  EXPECT_TRUE(b.spend(5, 0).ok());
}

TEST(PrivacyBudget, DeltaRefusal) {
  PrivacyBudget b = make_budget(1, 0.5).value();
  // Epsilon would fit but delta would not: the whole spend is refused and epsilon is not charged
  // either.
  auto st = b.spend(0.1, 0.75);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message,
            "privacy budget exhausted: 0.75 delta requested, only 0.5 remaining of 0.5 total");
  EXPECT_EQ(b.spent_epsilon, 0.0);
}
