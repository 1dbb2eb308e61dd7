#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "text/number_format.h"
#include "text/unicode.h"

using namespace velloran::text;

TEST(FormatShortest, NeverExponentNotation) {
  struct Case { double v; const char* text; };
  const Case cases[] = {
      {0.0, "0"},       {-0.0, "-0"},   {1.0, "1"},     {-0.5, "-0.5"}, {0.1, "0.1"},
      {1e20, "100000000000000000000"},   {1e-7, "0.0000001"},
      {1.1102230246251565e-16, "0.00000000000000011102230246251565"},
      {0.09999999999999876, "0.09999999999999876"}, {3.0, "3"}, {123.25, "123.25"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_shortest(c.v), c.text) << c.text;
}

TEST(FormatFixed, RoundsTiesToEvenOnExactValue) {
  struct Case { double v; int digits; const char* text; };
  const Case cases[] = {
      {0.125, 2, "0.12"},   {0.375, 2, "0.38"},   {0.005, 2, "0.01"},  {0.5, 2, "0.50"},
      {0.9, 2, "0.90"},     {1.0, 4, "1.0000"},   {1e-5, 6, "0.000010"}, {-0.0, 6, "-0.000000"},
      {2.5, 0, "2"},        {-1.25, 1, "-1.2"},
      {std::numeric_limits<double>::infinity(), 4, "inf"},
      {std::numeric_limits<double>::quiet_NaN(), 2, "NaN"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_fixed(c.v, c.digits), c.text) << c.text;
}

TEST(Unicode, FullLowerCasing) {
  EXPECT_EQ(to_lower("ENUM(A)"), "enum(a)");
  EXPECT_EQ(to_lower("\xC4\xB0"), "i\xCC\x87");                    // capital I with dot above
  EXPECT_EQ(to_lower("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");      // final sigma
  EXPECT_EQ(to_lower("\xCE\xA3\xCE\x9F"), "\xCF\x83\xCE\xBF");      // sigma not at word end
  EXPECT_EQ(to_lower(" Int\t"), " int\t");
}

TEST(Unicode, TrimsWhiteSpaceProperty) {
  EXPECT_EQ(trim_white_space("  a b \t\n"), "a b");
  EXPECT_EQ(trim_white_space("\xC2\xA0x\xE2\x80\x83"), "x");  // no-break space, em space
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero width space is no space
}

TEST(Unicode, ValidatesUtf8) {
  EXPECT_TRUE(is_valid_utf8("plain \xC3\xA9 \xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xFF"));
  EXPECT_FALSE(is_valid_utf8("\xC3"));                 // truncated
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));         // surrogate
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));             // overlong
}
