#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "schema/numeric_range.h"

using velloran::schema::parse_numeric_range;
using velloran::schema::parse_range_number;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Same value, NaN matching NaN, and the same sign for zeros.
bool same(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

}  // namespace

TEST(NumericRange, Ranges) {
  struct Case {
    std::string text;
    double min, max;
  };
  const Case cases[] = {
      {"0-100", 0, 100},
      {"-5-5", -5, 5},
      {"-10--5", -10, -5},
      {"1e-3-2", 0.001, 2},
      {"1E-3-2", 0.001, 2},
      {"10-5", 10, 5},
      {"  1.5-2.5 ", 1.5, 2.5},
      {"+1-+2", 1, 2},
      {"inf-5", kInf, 5},
      {"-INF-Infinity", -kInf, kInf},
      {"nan-5", NAN, 5},
      {"1-NaN", 1, NAN},
      {".5-5.", 0.5, 5},
      {"1e+2-3e2", 100, 300},
      {"2.7-5.9", 2.7, 5.9},
      {"1e400-1e-400", kInf, 0},
      {"-1e400--1e-400", -kInf, -0.0},
      {"5e-324-4.9406564584124654e-324", 4.9406564584124654e-324, 4.9406564584124654e-324},
      {"2e-324-1e99999999999999999999", 0, kInf},
      {"1.7976931348623157e308-1.7976931348623159e308", 1.7976931348623157e308, kInf},
      {"0.1-0.30000000000000004", 0.1, 0.30000000000000004},
      {"\xE2\x80\x83" "3-4\xE3\x80\x80", 3, 4},  // em space, ideographic space
      {"00012-012", 12, 12},
  };
  for (const Case& c : cases) {
    auto r = parse_numeric_range(c.text);
    ASSERT_TRUE(r.has_value()) << c.text;
    EXPECT_TRUE(same(r->first, c.min)) << c.text << " min " << r->first;
    EXPECT_TRUE(same(r->second, c.max)) << c.text << " max " << r->second;
  }
}

TEST(NumericRange, NoRange) {
  const char* texts[] = {"5", "", "-", "abc-def", "1 - 2", "1-2-3", "5-", "-5", "1--",
                         "1e-3", "1.2.3-4", "1-2e", "1-e5", "1-.", "0x10-20", "in-5",
                         "infinit-5", "1_000-2", "1-2\x01", "--1-2", "1-2 3",
                         ("\xC2\xA0" "5\xC2\xA0")};  // no-break spaces around a 5
  for (const char* t : texts) EXPECT_FALSE(parse_numeric_range(t).has_value()) << t;
}

// A '-' right after an exponent letter belongs to the exponent, so the split
// falls on a later '-'; a leading '-' is always the sign of the minimum.
TEST(NumericRange, SplitPosition) {
  auto r = parse_numeric_range("-1e-2--1E-1");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first, -0.01);
  EXPECT_EQ(r->second, -0.1);
}

TEST(NumericRange, NumberGrammar) {
  EXPECT_EQ(parse_range_number("+.5e+1"), 5.0);
  EXPECT_EQ(parse_range_number("-0"), -0.0);
  EXPECT_TRUE(std::signbit(*parse_range_number("-0")));
  EXPECT_TRUE(std::isnan(*parse_range_number("nAn")));
  EXPECT_EQ(parse_range_number("iNfInItY"), kInf);
  // Ties go to even: 2^53 + 1 lies halfway between two doubles.
  EXPECT_EQ(parse_range_number("9007199254740993"), 9007199254740992.0);
  for (const char* t : {"", "+", ".", "e5", "1e", "1e+", " 1", "1 ", "++1", "+-1", "nan(1)",
                        "infinityy", "1.2.3"})
    EXPECT_FALSE(parse_range_number(t).has_value()) << t;
}

// Which Range decides a field: the last that reads as a range, whatever
// else stands between; other types, other fields and entity-wide
// constraints do not count.
TEST(NumericRange, DeclaredRangeIsTheLastReadable) {
  using velloran::schema::Constraint;
  using velloran::schema::ConstraintType;
  using velloran::schema::FieldKey;
  auto range = [](const char* entity, std::optional<std::string> field, const char* text) {
    return Constraint{ConstraintType::Range, entity, std::move(field), text};
  };
  std::vector<Constraint> constraints = {
      range("u", "age", "1-10"),
      range("u", "age", "5-50"),
      range("u", "age", "not a range"),
      Constraint{ConstraintType::Length, "u", "age", "7-8"},
      range("u", "score", "0-1"),
      range("v", "age", "2-3"),
      range("u", std::nullopt, "100-200"),
  };
  auto ranges = velloran::schema::declared_ranges(constraints);
  ASSERT_EQ(ranges.size(), 3u);
  const auto& age = ranges.at(FieldKey{"u", "age"});
  EXPECT_EQ(age.bounds, std::make_pair(5.0, 50.0));
  EXPECT_EQ(age.text, "5-50");
  EXPECT_EQ(ranges.at(FieldKey{"u", "score"}).text, "0-1");
  EXPECT_EQ(ranges.at(FieldKey{"v", "age"}).text, "2-3");
  EXPECT_TRUE(velloran::schema::declared_ranges({range("u", "age", "x")}).empty());
}
