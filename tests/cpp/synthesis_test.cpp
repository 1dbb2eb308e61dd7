#include <gtest/gtest.h>
#include <re2/re2.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "schema/numeric_range.h"
#include "generator/synthesis.h"
#include "text/pattern.h"
#include "test_support.h"

using namespace velloran;
using namespace velloran::generator;
using velloran::schema::parse_numeric_range;
using Kind = schema::FieldType::Kind;

// Expected values are recomputed from a second SeededRng of the same seed,
// drawing what the rules say in the order they say it; after each value the
// two streams must stand at the same word.

namespace {

using velloran::test::field;

void expect_in_step(SeededRng& a, SeededRng& b) { EXPECT_EQ(a.draw32(), b.draw32()); }

JsonValue value_of(SeededRng& rng, const schema::Field& f,
                   std::optional<NumericRange> range = std::nullopt,
                   std::optional<LengthBounds> length = std::nullopt,
                   const velloran::text::Pattern* pattern = nullptr,
                   const std::vector<JsonValue>* candidates = nullptr) {
  return generate_field_value(rng, f, range, length, pattern, candidates);
}

}  // namespace

TEST(Synthesis, NameRules) {
  struct Case {
    const char* name;
    TextRule rule;
  };
  const Case cases[] = {
      {"Email_Address", TextRule::Email},  {"city_name", TextRule::FullName},
      {"country_name", TextRule::FullName}, {"phone_country", TextRule::Phone},
      {"zipcode", TextRule::Postal},       {"homepage_url", TextRule::Url},
      {"username", TextRule::Words},       {"NAME", TextRule::FullName},
      {"First_Name", TextRule::FirstName}, {"customer_last_name", TextRule::LastName},
      {"first_name_email", TextRule::Email}, {"names", TextRule::Words},
      {"surname", TextRule::Words},        {"hometown_city", TextRule::City},
      {"COUNTRY", TextRule::Country},      {"billing_address", TextRule::Address},
      {"website", TextRule::Url},          {"curl", TextRule::Url},
      {"postal_code", TextRule::Postal},   {"title", TextRule::Words},
      {"", TextRule::Words},               {"\xC3\x89MAIL", TextRule::Words},  // É is no E
  };
  for (const Case& c : cases) EXPECT_EQ(text_rule_for(c.name), c.rule) << c.name;
}

// Stated values of seed 17 (the same as the Python model of the rules in
// tests/python/test_seed_rows.py gives): each rule's first three texts, then
// the stream's next word after 200 texts, which pins how many words the
// rule takes per text, redraws included.
TEST(Synthesis, TextsOfSeed17) {
  struct Case {
    const char* field_name;
    std::array<const char*, 3> first;
    uint32_t word_after_200;
  };
  const Case cases[] = {
      {"email", {"susan.garcia@shop.test", "sarah.jones@mail.test", "michael.williams@shop.test"}, 2913943443u},
      {"phone", {"+1-639-731-2372", "+1-406-891-6317", "+1-825-205-8500"}, 2038152005u},
      {"first_name", {"Susan", "Jennifer", "Sarah"}, 1896724584u},
      {"last_name", {"Wilson", "Garcia", "Moore"}, 1896724584u},
      {"name", {"Susan Garcia", "Sarah Moore", "John Gonzalez"}, 1231416210u},
      {"city", {"Greenville", "Ashland", "Burlington"}, 1945263581u},
      {"country", {"United Kingdom", "India", "United Kingdom"}, 3633714286u},
      {"address", {"5543 alpha St, Fairview", "2367 mike St, Bristol", "3162 papa St, Ashland"}, 833251417u},
      {"url", {"https://mail.test", "https://example.net", "https://shop.test"}, 1815284065u},
      {"zip", {"25875", "19765", "86527"}, 3032673892u},
      {"title", {"alpha-hotel", "mike", "golf"}, 4088410505u},
  };
  for (const Case& c : cases) {
    SeededRng rng(17);
    for (const char* expected : c.first)
      EXPECT_EQ(value_of(rng, field(c.field_name, Kind::String)).as_string(), expected) << c.field_name;
    for (int i = 3; i < 200; ++i) value_of(rng, field(c.field_name, Kind::String));
    EXPECT_EQ(rng.draw32(), c.word_after_200) << c.field_name;
  }
}

TEST(Synthesis, DomainsAreExampleNames) {
  for (std::string_view d : kDomains) {
    EXPECT_GE(d.size(), 7u);
    EXPECT_LE(d.size(), 11u);
    EXPECT_TRUE(RE2::FullMatch(re2::StringPiece(d.data(), d.size()), "[a-z]+\\.[a-z]+")) << d;
  }
}

TEST(Synthesis, IntRanges) {
  struct Case {
    const char* range;  // nullptr: none
    std::function<int64_t(SeededRng&)> expect;
  };
  const Case cases[] = {
      {nullptr, [](SeededRng& r) { return static_cast<int64_t>(r.below64(1000001)); }},
      {"18-65", [](SeededRng& r) { return 18 + static_cast<int64_t>(r.below64(48)); }},
      {"-10--5", [](SeededRng& r) { return -10 + static_cast<int64_t>(r.below64(6)); }},
      {"1.9-4.9", [](SeededRng& r) { return 1 + static_cast<int64_t>(r.below64(4)); }},
      {"-2.5-2.5", [](SeededRng& r) { return -2 + static_cast<int64_t>(r.below64(5)); }},
      // A reversed range keeps its first number, still drawing below64(1).
      {"10-5", [](SeededRng& r) { return 10 + static_cast<int64_t>(r.below64(1)); }},
      {"5-5", [](SeededRng& r) { return 5 + static_cast<int64_t>(r.below64(1)); }},
      {"7-nan", [](SeededRng& r) { return 7 + static_cast<int64_t>(r.below64(1)); }},
      {"nan-3", [](SeededRng& r) { return static_cast<int64_t>(r.below64(4)); }},
      // Every int64 is possible: a raw draw read as signed.
      {"-1e300-1e300", [](SeededRng& r) { return static_cast<int64_t>(r.draw64()); }},
      {"-inf-inf", [](SeededRng& r) { return static_cast<int64_t>(r.draw64()); }},
      {"9.3e18-1e19", [](SeededRng& r) { (void)r.below64(1); return INT64_MAX; }},
  };
  for (const Case& c : cases) {
    std::optional<NumericRange> range;
    if (c.range) range = parse_numeric_range(c.range);
    SeededRng rng(99), ref(99);
    for (int i = 0; i < 300; ++i) {
      JsonValue v = value_of(rng, field("n", Kind::Int), range);
      int64_t want = c.expect(ref);
      ASSERT_EQ(v.kind(), want < 0 ? JsonValue::Kind::Int : JsonValue::Kind::UInt)
          << (c.range ? c.range : "none");
      ASSERT_EQ(want < 0 ? v.as_int() : static_cast<int64_t>(v.as_uint()), want)
          << (c.range ? c.range : "none");
    }
    expect_in_step(rng, ref);
  }
}

TEST(Synthesis, FloatRanges) {
  struct Case {
    const char* range;
    double lo, hi;
  };
  const Case cases[] = {{nullptr, 0, 10000}, {"0.5-1.5", 0.5, 1.5}, {"-3-7", -3, 7},
                        {"7--3", 7, 7},      {"1e6-1e7", 1e6, 1e7}, {"-1e12-1e12", -1e12, 1e12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range ? c.range : "none");
    std::optional<NumericRange> range;
    if (c.range) range = parse_numeric_range(c.range);
    SeededRng rng(5), ref(5);
    double span = c.hi - c.lo;
    for (int i = 0; i < 500; ++i) {
      JsonValue v = value_of(rng, field("x", Kind::Float), range);
      if (span == 0) {
        ASSERT_EQ(v.as_float(), c.lo);
        continue;
      }
      double scale = span / (1 - 0x1p-52);
      while (c.lo + scale * (1 - 0x1p-52) > c.hi) scale = std::nextafter(scale, 0.0);
      volatile double product = ref.unit() * scale;  // rounded before the sum
      double raw = c.lo + product;
      ASSERT_EQ(v.kind(), JsonValue::Kind::Float);
      ASSERT_EQ(v.as_float(), std::round(raw * 100) / 100);
      ASSERT_GE(v.as_float(), c.lo);
      ASSERT_LE(v.as_float(), c.hi);
    }
    if (span != 0) expect_in_step(rng, ref);
  }
}

TEST(Synthesis, FloatSpecialCases) {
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
    JsonValue v = value_of(rng, field("x", Kind::Float), parse_numeric_range(c.range));
    if (c.value) {
      ASSERT_EQ(v.kind(), JsonValue::Kind::Float) << c.range;
      EXPECT_EQ(v.as_float(), *c.value) << c.range;
      EXPECT_EQ(std::signbit(v.as_float()), std::signbit(*c.value)) << c.range;
    } else {
      EXPECT_TRUE(v.is_null()) << c.range;
    }
    if (c.draws) ref.draw64();
    expect_in_step(rng, ref);
  }
}

TEST(Synthesis, TwoDecimals) {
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

TEST(Synthesis, Truncations) {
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

TEST(Synthesis, BooleanDateTimeUuid) {
  SeededRng rng(23), ref(23);
  for (int i = 0; i < 20000; ++i) {
    ASSERT_EQ(value_of(rng, field("b", Kind::Boolean)).as_bool(), (ref.draw64() >> 63) == 0);

    std::string when = value_of(rng, field("t", Kind::DateTime)).as_string();
    time_t secs = 1420070400 + static_cast<time_t>(ref.below64(3650)) * 86400;
    secs += static_cast<time_t>(ref.below64(86400));
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+00:00", &tm);
    ASSERT_EQ(when, buf);

    std::string id = value_of(rng, field("id", Kind::Uuid)).as_string();
    unsigned char b[16];
    for (int w = 0; w < 4; ++w) {
      uint32_t word = ref.draw32();
      for (int k = 0; k < 4; ++k) b[w * 4 + k] = static_cast<unsigned char>(word >> (8 * k));
    }
    b[6] = (b[6] & 0x0F) | 0x40;
    b[8] = (b[8] & 0x3F) | 0x80;
    char want[37];
    std::snprintf(want, sizeof want,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
                  b[13], b[14], b[15]);
    ASSERT_EQ(id, want);
  }
  expect_in_step(rng, ref);
}

TEST(Synthesis, EnumAndJson) {
  schema::Field colour{"colour", schema::FieldType::enumeration({"red", "green", "blue"}), false,
                       false, {}};
  schema::Field empty{"e", schema::FieldType::enumeration({}), false, false, {}};
  SeededRng rng(31), ref(31);
  for (int i = 0; i < 100; ++i) {
    const char* names[] = {"red", "green", "blue"};
    ASSERT_EQ(value_of(rng, colour).as_string(), names[ref.below64(3)]);
    ASSERT_EQ(value_of(rng, empty).as_string(), "unknown");
    std::string tag(kWords[ref.below64(20)]);
    std::string priority = std::to_string(1 + ref.below32(5));
    ASSERT_EQ(to_compact_json(value_of(rng, field("meta", Kind::Json))),
              "{\"priority\":" + priority + ",\"tag\":\"" + tag + "\"}");
  }
  expect_in_step(rng, ref);
}

TEST(Synthesis, CandidatesOverrideEverything) {
  const std::vector<JsonValue> texts = {JsonValue::string("u1"), JsonValue::null(),
                                        JsonValue::string("a much longer text")};
  auto pattern = compile_pattern("^[0-9]+$");
  SeededRng rng(41), ref(41);
  for (int i = 0; i < 200; ++i) {
    // An Int field with a range, and a text field with a pattern and a
    // length, both take the parent's values unchanged.
    ASSERT_EQ(value_of(rng, field("n", Kind::Int), NumericRange{1, 3}, std::nullopt, nullptr,
                       &texts),
              texts[ref.below32(3)]);
    ASSERT_EQ(value_of(rng, field("email", Kind::String), std::nullopt, LengthBounds{2, 4},
                       pattern.get(), &texts),
              texts[ref.below32(3)]);
  }
  expect_in_step(rng, ref);

  const std::vector<JsonValue> one = {JsonValue::real(1.5)};
  const std::vector<JsonValue> none;
  SeededRng a(2), b(2);
  EXPECT_EQ(value_of(a, field("x", Kind::Boolean), std::nullopt, std::nullopt, nullptr, &one),
            one[0]);
  b.below32(1);
  EXPECT_EQ(value_of(a, field("x", Kind::Int), std::nullopt, std::nullopt, nullptr, &none),
            JsonValue::uint(b.below64(1000001)));
  expect_in_step(a, b);
}

// The base text of a "title" field, drawn from `ref` by the default rule.
std::string words_from(SeededRng& ref) {
  uint32_t k = 1 + ref.below32(3);
  std::string out;
  for (uint32_t i = 0; i < k; ++i) {
    if (i) out += '-';
    out += kWords[ref.below64(20)];
  }
  return out;
}

std::string letters_from(SeededRng& ref) {
  std::string out(4 + ref.below32(6), ' ');
  for (char& c : out) c = static_cast<char>('a' + ref.below8(26));
  return out;
}

TEST(Synthesis, PatternRetries) {
  // No word of letters has a digit: ten fresh texts, the last one stays.
  auto digits = compile_pattern("^[0-9]+$");
  SeededRng rng(3), ref(3);
  for (int row = 0; row < 20; ++row) {
    std::string got =
        value_of(rng, field("title", Kind::String), std::nullopt, std::nullopt, digits.get())
            .as_string();
    words_from(ref);
    std::string last;
    for (int i = 0; i < 10; ++i) last = letters_from(ref);
    ASSERT_EQ(got, last);
    ASSERT_TRUE(RE2::FullMatch(got, "[a-z]{4,9}")) << got;
  }
  expect_in_step(rng, ref);

  // "@" holds for every email at once: nothing more is drawn.
  auto at = compile_pattern("@");
  SeededRng e(3), eref(3);
  std::string plain = generate_string_value(eref, "email");
  EXPECT_EQ(value_of(e, field("email", Kind::String), std::nullopt, std::nullopt, at.get())
                .as_string(),
            plain);
  expect_in_step(e, eref);

  // The retries stop at the first fresh text that matches.
  auto starts_low = compile_pattern("^[a-f]");
  SeededRng s(12), sref(12);
  for (int row = 0; row < 50; ++row) {
    std::string got =
        value_of(s, field("code", Kind::String), std::nullopt, std::nullopt, starts_low.get())
            .as_string();
    std::string want = words_from(sref);
    for (int i = 0; i < 10 && !RE2::PartialMatch(want, "^[a-f]"); ++i) want = letters_from(sref);
    ASSERT_EQ(got, want);
  }
  expect_in_step(s, sref);
}

TEST(Synthesis, LengthFix) {
  struct Case {
    uint64_t min, max;
  };
  const Case cases[] = {{5, 3}, {10, 0}, {0, 0}, {2, 4}, {0, 1}, {30, 40}};
  for (const Case& c : cases) {
    SeededRng rng(6), ref(6);
    for (int row = 0; row < 100; ++row) {
      std::string got = value_of(rng, field("title", Kind::String), std::nullopt,
                                 LengthBounds{c.min, c.max})
                            .as_string();
      std::string want = words_from(ref);
      if (want.size() < c.min) want += std::string(c.min - want.size(), 'x');
      if (c.max != 0 && want.size() > c.max) want.resize(c.max);
      ASSERT_EQ(got, want) << c.min << "-" << c.max;
    }
    expect_in_step(rng, ref);
  }
}

TEST(Synthesis, LengthRunsAfterPattern) {
  // The cut may break the match: a Pattern is not tested again.
  auto p = compile_pattern("^[a-z]{4,}$");
  SeededRng rng(4);
  for (int i = 0; i < 50; ++i) {
    std::string v =
        value_of(rng, field("title", Kind::String), std::nullopt, LengthBounds{0, 2}, p.get())
            .as_string();
    EXPECT_LE(v.size(), 2u);
  }
}

TEST(Synthesis, Limits) {
  using Limit = ValueRecipe::Limit;
  struct Case {
    Kind kind;
    const char* range;
    Limit limit;
  };
  const Case cases[] = {
      {Kind::Int, "nan--5", Limit::UnreachableRange},
      {Kind::Int, "nan--1", Limit::UnreachableRange},
      {Kind::Int, "nan--0.5", Limit::None},
      {Kind::Int, "nan-nan", Limit::None},
      {Kind::Int, "10-5", Limit::None},
      {Kind::Float, "nan-5", Limit::UnreachableRange},
      {Kind::Float, "5-inf", Limit::UnreachableRange},
      {Kind::Float, "-inf-5", Limit::UnreachableRange},
      {Kind::Float, "inf-inf", Limit::UnreachableRange},
      {Kind::Float, "-1e308-1e308", Limit::UnreachableRange},
      {Kind::Float, "1e307-1.5e307", Limit::None},
      {Kind::Float, "5-nan", Limit::None},
      {Kind::Float, "10-5", Limit::None},
      {Kind::String, "nan-5", Limit::None},  // a Range means nothing to text
  };
  for (const Case& c : cases) {
    ValueRecipe recipe(field("f", c.kind), parse_numeric_range(c.range), std::nullopt, nullptr, {});
    EXPECT_EQ(recipe.limit(), c.limit) << c.range;
  }
  // Only padding beyond the limit is refused: a non-zero max below the min
  // caps what padding has to make.
  struct LengthCase {
    LengthBounds length;
    Limit limit;
  };
  const LengthCase lengths[] = {
      {{kMaxPaddedLength + 1, 0}, Limit::LengthTooLong},
      {{kMaxPaddedLength, 0}, Limit::None},
      {{kMaxPaddedLength + 1, kMaxPaddedLength + 1}, Limit::LengthTooLong},
      {{kMaxPaddedLength + 1, kMaxPaddedLength + 2}, Limit::LengthTooLong},
      {{2000000000, 3}, Limit::None},
      {{UINT64_MAX, kMaxPaddedLength}, Limit::None},
      {{UINT64_MAX, kMaxPaddedLength + 1}, Limit::LengthTooLong},
  };
  for (const LengthCase& c : lengths) {
    ValueRecipe recipe(field("f", Kind::String), std::nullopt, c.length, nullptr, {});
    EXPECT_EQ(recipe.limit(), c.limit) << c.length.first << "-" << c.length.second;
  }
  // Candidates stand in for the range and the length.
  const JsonValue parent[] = {JsonValue::uint(1)};
  ValueRecipe fed(field("f", Kind::Int), parse_numeric_range("nan--5"), std::nullopt, nullptr,
                  parent);
  EXPECT_EQ(fed.limit(), Limit::None);
}

TEST(Synthesis, PatternCompileAndSearch) {
  EXPECT_EQ(compile_pattern("("), nullptr);
  EXPECT_EQ(compile_pattern("(?=a)"), nullptr);  // no look-around
  auto p = compile_pattern("abc");
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(pattern_matches(*p, "xabcx"));
  EXPECT_FALSE(pattern_matches(*p, "ab"));
  auto u = compile_pattern("^.$");
  EXPECT_TRUE(pattern_matches(*u, "\xC3\xA9"));  // one character, two bytes
}

// skip_codes stands for that many draw_code calls: same words taken, for
// the rules with a fixed list of draws and for the others alike.
TEST(Synthesis, SkipCodesTakesTheWordsOfTheDraws) {
  std::vector<schema::Field> fields;
  for (const char* name : {"email", "first_name", "last_name", "name", "city", "country",
                           "homepage_url", "zip", "title"})
    fields.push_back(field(name, Kind::String));
  fields.push_back(schema::Field{"e", schema::FieldType::enumeration({"a", "b", "c"}), false, false, {}});
  fields.push_back(schema::Field{"none", schema::FieldType::enumeration({}), false, false, {}});
  for (const schema::Field& f : fields) {
    ValueRecipe recipe(f, std::nullopt, std::nullopt, nullptr, {});
    ASSERT_GT(recipe.text_codes(), 0u) << f.name;
    for (uint64_t count : {1, 20, 333}) {
      SeededRng skipped(11), drawn(11);
      recipe.skip_codes(skipped, count);
      for (uint64_t i = 0; i < count; ++i) recipe.draw_code(drawn);
      EXPECT_EQ(skipped.draw64(), drawn.draw64()) << f.name << " x" << count;
    }
  }
}
