#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <set>

#include "generator/number_values.h"
#include "schema/numeric_range.h"
#include "test_support.h"

using namespace velloran;
using namespace velloran::generator;
using Kind = schema::FieldType::Kind;
using velloran::test::field;

// Expected values are stated for fixed seeds: the first few values of a rule,
// then the stream's next word after many values, which pins how many words
// each value took (redraws and retries included). The values agree with the
// Python model of the rules in tests/python/test_seed_rows.py. Properties
// every value must have (ranges, formats) are checked over all of them.

TEST(NumberValues, IntRanges) {
  struct Case {
    const char* range;  // nullptr: none
    int64_t lo, hi;     // every value lies here
    std::array<int64_t, 6> first;
    uint32_t word_after_300;
  };
  const Case cases[] = {
      {nullptr, 0, 1000000, {631303, 697561, 225704, 846136, 969649, 125713}, 2011485038u},
      {"18-65", 18, 65, {48, 51, 58, 64, 24, 33}, 2804346957u},
      {"-10--5", -10, -5, {-6, -9, -5, -6, -10, -6}, 479839256u},
      {"1.9-4.9", 1, 4, {4, 2, 4, 1, 2, 1}, 4176816410u},
      {"-2.5-2.5", -2, 2, {1, 1, -1, 2, -1, -2}, 3784450589u},
      // A reversed range keeps its first number, still drawing below64(1):
      // one 64-bit draw per value, as 5-5 and 7-nan take.
      {"10-5", 10, 10, {10, 10, 10, 10, 10, 10}, 1107098356u},
      {"5-5", 5, 5, {5, 5, 5, 5, 5, 5}, 1107098356u},
      {"7-nan", 7, 7, {7, 7, 7, 7, 7, 7}, 1107098356u},
      {"nan-3", 0, 3, {3, 1, 3, 0, 1, 0}, 4176816410u},
      // Every int64 is possible: a raw draw read as signed.
      {"-1e300-1e300", INT64_MIN, INT64_MAX,
       {-6801268824242453860, -5579025393132344780, 4163509172045642122,
        -2838288297491227950, -559887645469581382, 2319001383350481132},
       2725560875u},
      {"-inf-inf", INT64_MIN, INT64_MAX,
       {-6801268824242453860, -5579025393132344780, 4163509172045642122,
        -2838288297491227950, -559887645469581382, 2319001383350481132},
       2725560875u},
      {"9.3e18-1e19", INT64_MAX, INT64_MAX,
       {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX}, 1107098356u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range ? c.range : "none");
    std::optional<NumericRange> range;
    if (c.range) range = schema::parse_numeric_range(c.range);
    SeededRng rng(99);
    std::set<int64_t> seen;
    for (int i = 0; i < 300; ++i) {
      JsonValue v = value_of(rng, field("n", Kind::Int), range);
      // Negative values are Int, the others UInt.
      int64_t got = v.kind() == JsonValue::Kind::Int ? v.as_int() : static_cast<int64_t>(v.as_uint());
      ASSERT_EQ(v.kind(), got < 0 ? JsonValue::Kind::Int : JsonValue::Kind::UInt) << i;
      if (i < 6) {
        EXPECT_EQ(got, c.first[i]) << i;
      }
      ASSERT_GE(got, c.lo) << i;
      ASSERT_LE(got, c.hi) << i;
      seen.insert(got);
    }
    EXPECT_EQ(rng.draw32(), c.word_after_300);
    // Both ends of a short range are reached: the range is inclusive.
    if (static_cast<uint64_t>(c.hi) - static_cast<uint64_t>(c.lo) < 50) {
      EXPECT_TRUE(seen.contains(c.lo));
      EXPECT_TRUE(seen.contains(c.hi));
    }
  }
}

TEST(NumberValues, FloatRanges) {
  struct Case {
    const char* range;
    double lo, hi;
    std::array<double, 4> first;
    uint32_t word_after_500;
  };
  const Case cases[] = {
      {nullptr, 0, 10000, {3421.26, 66.18, 4545.3, 6529.63}, 3222584097u},
      {"0.5-1.5", 0.5, 1.5, {0.84, 0.51, 0.95, 1.15}, 3222584097u},
      {"-3-7", -3, 7, {0.42, -2.93, 1.55, 3.53}, 3222584097u},
      // A reversed range is its first number, and draws nothing: the word
      // after is seed 5's first.
      {"7--3", 7, 7, {7, 7, 7, 7}, 771430778u},
      {"1e6-1e7", 1e6, 1e7, {4079138.42, 1059562.73, 5090766.46, 6876663.08}, 3222584097u},
      {"-1e12-1e12", -1e12, 1e12,
       {-315747018354.19, -986763837197.85, -90940787678.98, 305925128902.92}, 3222584097u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range ? c.range : "none");
    std::optional<NumericRange> range;
    if (c.range) range = schema::parse_numeric_range(c.range);
    SeededRng rng(5);
    for (int i = 0; i < 500; ++i) {
      JsonValue v = value_of(rng, field("x", Kind::Float), range);
      ASSERT_EQ(v.kind(), JsonValue::Kind::Float) << i;
      double x = v.as_float();
      if (i < 4) {
        EXPECT_EQ(x, c.first[i]) << i;
      }
      ASSERT_GE(x, c.lo) << i;
      ASSERT_LE(x, c.hi) << i;
      ASSERT_EQ(x, std::round(x * 100) / 100) << i << ": not two decimals";
    }
    EXPECT_EQ(rng.draw32(), c.word_after_500);
  }
}

TEST(NumberValues, FloatSpecialCases) {
  struct Case {
    const char* range;
    std::optional<double> value;  // nullopt: null
    bool draws;
  };
  const Case cases[] = {
      {"2.5-2.5", 2.5, false},  {"0-1e-17", 0.0, false},       {"5-nan", 5.0, false},
      {"0.001-0.004", 0.0, true}, {"1e307-1.5e307", std::nullopt, true},
      {"1.004-1.004", 1.0, false}, {"-0.001--0.001", -0.0, false},
      {"1-1.0000000000000002", 1.0, true},  // a width of exactly 2^-52 still draws
  };
  for (const Case& c : cases) {
    SeededRng rng(8), ref(8);
    JsonValue v = value_of(rng, field("x", Kind::Float), schema::parse_numeric_range(c.range));
    if (c.value) {
      ASSERT_EQ(v.kind(), JsonValue::Kind::Float) << c.range;
      EXPECT_EQ(v.as_float(), *c.value) << c.range;
      EXPECT_EQ(std::signbit(v.as_float()), std::signbit(*c.value)) << c.range;
    } else {
      EXPECT_TRUE(v.is_null()) << c.range;
    }
    if (c.draws) ref.draw64();
    EXPECT_EQ(rng.draw32(), ref.draw32());
  }
}

TEST(NumberValues, TwoDecimals) {
  struct Case {
    double in;
    double out;
  };
  const Case cases[] = {{1234.567, 1234.57}, {0.125, 0.13}, {-0.125, -0.13}, {1.005, 1.0},
                        {2.675, 2.68},       {-1e-9, -0.0}, {1e300, 1e300}};
  for (const Case& c : cases) {
    JsonValue v = two_decimal_float(c.in);
    ASSERT_EQ(v.kind(), JsonValue::Kind::Float) << c.in;
    EXPECT_EQ(v.as_float(), c.out) << c.in;
  }
  EXPECT_TRUE(two_decimal_float(1e307).is_null());
  EXPECT_TRUE(two_decimal_float(std::nan("")).is_null());
  EXPECT_TRUE(two_decimal_float(-INFINITY).is_null());
}

TEST(NumberValues, Truncations) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(truncate_to_i64(-2.9), -2);
  EXPECT_EQ(truncate_to_i64(2.9), 2);
  EXPECT_EQ(truncate_to_i64(kNaN), 0);
  EXPECT_EQ(truncate_to_i64(1e19), INT64_MAX);
  EXPECT_EQ(truncate_to_i64(-1e19), INT64_MIN);
  EXPECT_EQ(truncate_to_i64(-0x1p63), INT64_MIN);
  EXPECT_EQ(truncate_to_u64(2.7), 2u);
  EXPECT_EQ(truncate_to_u64(-3), 0u);
  EXPECT_EQ(truncate_to_u64(kNaN), 0u);
  EXPECT_EQ(truncate_to_u64(INFINITY), UINT64_MAX);
  EXPECT_EQ(truncate_to_u64(0x1p64), UINT64_MAX);
}
