#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "schema/vocabulary.h"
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

namespace {
// One ICU call over the whole (short) text: the reference for chunked runs.
std::string lower_whole(std::string_view s) {
  return internal::to_lower_in_chunks(s, kLowerChunkBytes);
}
}  // namespace

TEST(Unicode, SigmaContextCrossesChunkBorders) {
  const std::string sigma = "\xCE\xA3", alpha = "\xCE\x91", diaeresis = "\xCC\x88";
  std::string marks;
  for (int i = 0; i < 6; ++i) marks += diaeresis;  // case-ignorable, longer than a chunk
  struct Case {
    std::string text, lower;
  };
  const Case cases[] = {
      // A cased letter after the marks: not final.
      {alpha + sigma + marks + alpha, "\xCE\xB1\xCF\x83" + marks + "\xCE\xB1"},
      // Nothing cased after them: final.
      {alpha + sigma + marks + " x", "\xCE\xB1\xCF\x82" + marks + " x"},
      {alpha + marks + sigma, "\xCE\xB1" + marks + "\xCF\x82"},
      // Nothing cased before: not final.
      {" " + marks + sigma, " " + marks + "\xCF\x83"},
      {"a....'" + sigma + "....b", "a....'\xCF\x83....b"},
      {"a....'" + sigma + "....!", "a....'\xCF\x82....!"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lower_whole(c.text), c.lower);
    for (size_t chunk = 4; chunk <= c.text.size(); ++chunk)
      EXPECT_EQ(internal::to_lower_in_chunks(c.text, chunk), c.lower) << chunk;
  }
}

TEST(Unicode, ChunkedLowerCasingMatchesOneCall) {
  // Characters whose lower-casing depends on context, changes length, or
  // matters to the final sigma's test (cased, case-ignorable, neither).
  const std::string_view alphabet[] = {
      "\xCE\xA3", "\xCE\x91", "a", "A", " ", "'", ".", "\xCC\x88", "\xC2\xAD",
      "\xC4\xB0", "\xE1\xBA\x9E", "\xE2\x84\xAA", "\xE1\xBE\xBC", std::string_view("\0", 1),
      "\xF0\x9F\x98\x80", "\xC3\x89"};
  std::mt19937 gen(12345);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    size_t n = gen() % 24;
    for (size_t i = 0; i < n; ++i) text += alphabet[gen() % std::size(alphabet)];
    std::string whole = lower_whole(text);
    for (size_t chunk = 1; chunk <= 13; ++chunk)
      ASSERT_EQ(internal::to_lower_in_chunks(text, chunk), whole) << text << " / " << chunk;
  }
}

TEST(Unicode, ChunkedResultReservesOnlyItsSize) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "\xC4\xB0";  // each becomes three bytes
  std::string lower = internal::to_lower_in_chunks(text, 8);
  EXPECT_EQ(lower.size(), 120u);
  EXPECT_EQ(lower.capacity(), lower.size());
}

// Needs about 9 GB of memory, so it runs only when asked for with
// VELLORAN_HUGE_TESTS=1.
TEST(Unicode, TextsBeyondFourGibibytesAreReadWhole) {
  if (std::getenv("VELLORAN_HUGE_TESTS") == nullptr) GTEST_SKIP() << "VELLORAN_HUGE_TESTS unset";
  // Taken modulo 2^32 its length would be that of "int\xC3\x89" alone.
  std::string text = "int\xC3\x89";
  text.append(size_t{1} << 32, '\0');
  EXPECT_EQ(trim_white_space(text).size(), text.size());
  std::string padded = " ";
  padded.append(text, 0, 5);
  EXPECT_EQ(trim_white_space(padded), text.substr(0, 5));
  {
    std::string lower = to_lower(text);
    ASSERT_EQ(lower.size(), text.size());
    EXPECT_EQ(lower.capacity(), lower.size());
    EXPECT_EQ(lower.substr(0, 5), "int\xC3\xA9");
    EXPECT_TRUE(std::all_of(lower.begin() + 5, lower.end(), [](char c) { return c == '\0'; }));
  }
  EXPECT_FALSE(velloran::schema::parse_field_type(text).value.has_value());
}

TEST(Unicode, TrimsWhiteSpaceProperty) {
  EXPECT_EQ(trim_white_space("  a b \t\n"), "a b");
  EXPECT_EQ(trim_white_space("\xC2\xA0x\xE2\x80\x83"), "x");  // no-break space, em space
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero width space is no space
  EXPECT_EQ(trim_white_space("\xC2\xA0x\xFF\xC2\xA0"), "x\xFF");   // stops at ill-formed bytes
  EXPECT_EQ(trim_white_space("\xA0\xE3\x80\x80"), "\xA0");  // a lone continuation byte
}

struct DecodeCase {
  std::string_view text;
  char32_t cp;
  size_t size;
  char32_t surrogate = 0;  // what decode_utf8_with_surrogates reads instead, 3 bytes
};

// A sequence that is no character is one byte of kNotAChar, so reading
// resumes right after its first byte.
constexpr DecodeCase kDecodeCases[] = {
    {"a", U'a', 1},
    {"\xC3\xA9", 0xE9, 2},
    {"\xE2\x80\x94", 0x2014, 3},
    {"\xED\x9F\xBF", 0xD7FF, 3},      // just below the surrogates
    {"\xEE\x80\x80", 0xE000, 3},      // just above them
    {"\xF0\x9F\x98\x80", 0x1F600, 4},
    {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
    {"\xFF", kNotAChar, 1},
    {"\xA9", kNotAChar, 1},              // a stray continuation byte
    {"\xC3", kNotAChar, 1},              // cut short
    {"\xE2\x80" "a", kNotAChar, 1},       // cut short before a character
    {"\xED\xA0\x80", kNotAChar, 1, 0xD800},  // surrogates
    {"\xED\xAF\xBF", kNotAChar, 1, 0xDBFF},
    {"\xED\xB0\x80", kNotAChar, 1, 0xDC00},
    {"\xED\xBF\xBF", kNotAChar, 1, 0xDFFF},
    {"\xED\xA0", kNotAChar, 1},          // a surrogate cut short
    {"\xED\xA0" "a", kNotAChar, 1},
    {"\xC0\xAF", kNotAChar, 1},          // overlong
    {"\xE0\x9F\xBF", kNotAChar, 1},      // overlong
    {"\xF4\x90\x80\x80", kNotAChar, 1},  // beyond U+10FFFF
};

// One table for the decoder and the validity check built on it.
TEST(Unicode, DecodesUtf8) {
  for (const DecodeCase& c : kDecodeCases) {
    Utf8Char ch = decode_utf8(c.text, 0);
    EXPECT_EQ(ch.cp, c.cp) << c.text;
    EXPECT_EQ(ch.size, c.size) << c.text;
    EXPECT_EQ(is_valid_utf8(c.text), c.cp != kNotAChar && c.size == c.text.size()) << c.text;
  }
  EXPECT_TRUE(is_valid_utf8("plain \xC3\xA9 \xF0\x9F\x98\x80"));
  EXPECT_EQ(decode_utf8("x\xC3\xA9", 1).cp, 0xE9u);
}

// The pattern matcher's reading, which is RE2's: the same but that a
// surrogate's three bytes are that code point.
TEST(Unicode, DecodesSurrogatesWhenAsked) {
  for (const DecodeCase& c : kDecodeCases) {
    Utf8Char ch = decode_utf8_with_surrogates(c.text, 0);
    EXPECT_EQ(ch.cp, c.surrogate ? c.surrogate : c.cp) << c.text;
    EXPECT_EQ(ch.size, c.surrogate ? 3 : c.size) << c.text;
  }
  EXPECT_EQ(decode_utf8_with_surrogates("x\xED\xB0\x80", 1).cp, 0xDC00u);
}
