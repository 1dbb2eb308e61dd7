#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <set>
#include <limits>
#include <string>
#include <vector>

#include "schema/numeric_range.h"
#include "generator/synthesis.h"
#include "pattern/pattern.h"
#include "test_support.h"

using namespace velloran;
using namespace velloran::generator;
using velloran::schema::parse_numeric_range;
using Kind = schema::FieldType::Kind;

// Expected values are stated for fixed seeds: the first few values of a rule,
// then the stream's next word after many values, which pins how many words
// each value took (redraws and retries included). The values agree with the
// Python model of the rules in tests/python/test_seed_rows.py. Properties
// every value must have (ranges, formats) are checked over all of them.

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
    if (c.range) range = parse_numeric_range(c.range);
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

TEST(Synthesis, FloatRanges) {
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
    if (c.range) range = parse_numeric_range(c.range);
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
  struct Triple {
    bool flag;
    const char* when;
    const char* id;
  };
  const Triple first[] = {
      {true, "2024-02-06T05:49:45+00:00", "738b7350-3cec-43e7-bb59-39095605e375"},
      {false, "2015-06-05T06:36:11+00:00", "d61c5ada-5fd1-4608-8c5b-adbd7b511236"},
      {true, "2021-08-07T02:59:30+00:00", "acf8a366-655d-4edb-98a4-cd91a86e2535"},
      {true, "2017-06-30T05:12:55+00:00", "eff13594-b03f-4bb2-8772-e8d3e681c09e"},
  };
  // Instants lie in the 3650 days from 2015-01-01, at any second of the day.
  const std::string earliest = "2015-01-01T00:00:00+00:00", latest = "2024-12-28T23:59:59+00:00";
  SeededRng rng(23);
  std::set<bool> flags;
  for (int i = 0; i < 20000; ++i) {
    bool flag = value_of(rng, field("b", Kind::Boolean)).as_bool();
    std::string when = value_of(rng, field("t", Kind::DateTime)).as_string();
    std::string id = value_of(rng, field("id", Kind::Uuid)).as_string();
    if (i < 4) {
      EXPECT_EQ(flag, first[i].flag) << i;
      EXPECT_EQ(when, first[i].when) << i;
      EXPECT_EQ(id, first[i].id) << i;
    }
    flags.insert(flag);
    int year, month, day, hour, minute, second;
    ASSERT_TRUE(RE2::FullMatch(when, R"((\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\+00:00)", &year,
                               &month, &day, &hour, &minute, &second))
        << when;
    // A real calendar day (no February 30th, no 29th outside leap years)
    // and a real time of day.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    time_t secs = timegm(&tm);
    std::tm back{};
    gmtime_r(&secs, &back);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+00:00", &back);
    ASSERT_EQ(when, buf);
    ASSERT_GE(when, earliest);
    ASSERT_LE(when, latest);
    // Version 4, variant 10xx, lower-case hexadecimal.
    ASSERT_TRUE(RE2::FullMatch(id, "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))
        << id;
  }
  EXPECT_EQ(flags.size(), 2u);
  EXPECT_EQ(rng.draw32(), 1510186850u);
}

TEST(Synthesis, EnumAndJson) {
  schema::Field colour{"colour", schema::FieldType::enumeration({"red", "green", "blue"}), false,
                       false, {}};
  schema::Field empty{"e", schema::FieldType::enumeration({}), false, false, {}};
  struct Row {
    const char* colour;
    const char* meta;
  };
  const Row first[] = {
      {"green", R"({"priority":4,"tag":"delta"})"},
      {"blue", R"({"priority":3,"tag":"echo"})"},
      {"red", R"({"priority":4,"tag":"quebec"})"},
      {"red", R"({"priority":3,"tag":"quebec"})"},
  };
  std::set<std::string> colours, priorities;
  SeededRng rng(31);
  for (int i = 0; i < 100; ++i) {
    std::string c = value_of(rng, colour).as_string();
    // An empty enumeration has one text and draws nothing for it.
    ASSERT_EQ(value_of(rng, empty).as_string(), "unknown");
    std::string meta = to_compact_json(value_of(rng, field("meta", Kind::Json)));
    if (i < 4) {
      EXPECT_EQ(c, first[i].colour) << i;
      EXPECT_EQ(meta, first[i].meta) << i;
    }
    colours.insert(c);
    std::string priority, tag;
    ASSERT_TRUE(RE2::FullMatch(meta, R"re(\{"priority":([0-9]+),"tag":"([a-z]+)"\})re", &priority, &tag))
        << meta;
    priorities.insert(priority);
    EXPECT_NE(std::find(kWords.begin(), kWords.end(), tag), kWords.end()) << tag;
  }
  EXPECT_EQ(colours, (std::set<std::string>{"red", "green", "blue"}));
  EXPECT_EQ(priorities, (std::set<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(rng.draw32(), 3108262967u);
}

TEST(Synthesis, CandidatesOverrideEverything) {
  const std::vector<JsonValue> texts = {JsonValue::string("u1"), JsonValue::null(),
                                        JsonValue::string("a much longer text")};
  // Indices into `texts`: the Int field's pick, then the text field's.
  const std::array<std::pair<int, int>, 8> first = {
      {{2, 1}, {1, 2}, {2, 2}, {0, 2}, {2, 0}, {2, 1}, {2, 1}, {1, 2}}};
  auto pattern = compile_pattern("^[0-9]+$");
  std::set<std::string> picked_ints, picked_texts;
  SeededRng rng(41);
  for (int i = 0; i < 200; ++i) {
    // An Int field with a range, and a text field with a pattern and a
    // length, both take the parent's values unchanged: a null, a text for
    // an Int, a text the pattern and the length both refuse.
    JsonValue n = value_of(rng, field("n", Kind::Int), NumericRange{1, 3}, std::nullopt, nullptr,
                           &texts);
    JsonValue w = value_of(rng, field("email", Kind::String), std::nullopt, LengthBounds{2, 4},
                           pattern.get(), &texts);
    if (i < 8) {
      EXPECT_EQ(n, texts[first[i].first]) << i;
      EXPECT_EQ(w, texts[first[i].second]) << i;
    }
    ASSERT_NE(std::find(texts.begin(), texts.end(), n), texts.end()) << to_compact_json(n);
    ASSERT_NE(std::find(texts.begin(), texts.end(), w), texts.end()) << to_compact_json(w);
    picked_ints.insert(to_compact_json(n));
    picked_texts.insert(to_compact_json(w));
  }
  EXPECT_EQ(picked_ints.size(), 3u);
  EXPECT_EQ(picked_texts.size(), 3u);
  EXPECT_EQ(rng.draw32(), 1106607526u);

  // One candidate still takes its below32(1) draw; no candidates at all
  // fall through to the value by type (below64(1000001) for an Int).
  const std::vector<JsonValue> one = {JsonValue::real(1.5)};
  const std::vector<JsonValue> none;
  SeededRng a(2);
  EXPECT_EQ(value_of(a, field("x", Kind::Boolean), std::nullopt, std::nullopt, nullptr, &one),
            one[0]);
  EXPECT_EQ(value_of(a, field("x", Kind::Int), std::nullopt, std::nullopt, nullptr, &none),
            JsonValue::uint(923778));
  EXPECT_EQ(a.draw32(), 75366465u);
}

TEST(Synthesis, PatternRetries) {
  // No word of letters has a digit: after the default text come ten fresh
  // texts of 4 to 9 letters, and the last one stays.
  {
    auto digits = compile_pattern("^[0-9]+$");
    const char* first[] = {"xxszjnrxy", "kxlskzajv", "ohtmxvth", "hjshpbczr"};
    SeededRng rng(3);
    for (int row = 0; row < 20; ++row) {
      std::string got =
          value_of(rng, field("title", Kind::String), std::nullopt, std::nullopt, digits.get())
              .as_string();
      if (row < 4) {
        EXPECT_EQ(got, first[row]) << row;
      }
      ASSERT_TRUE(RE2::FullMatch(got, "[a-z]{4,9}")) << got;
    }
    EXPECT_EQ(rng.draw32(), 2260901323u);
  }

  // "@" holds for every email at once: nothing more is drawn, and the value
  // is the plain email of the seed.
  {
    auto at = compile_pattern("@");
    SeededRng e(3), plain(3);
    std::string got =
        value_of(e, field("email", Kind::String), std::nullopt, std::nullopt, at.get()).as_string();
    EXPECT_EQ(got, "linda.rodriguez@example.net");
    EXPECT_EQ(got, generate_string_value(plain, "email"));
    EXPECT_EQ(e.draw32(), 653757888u);
    EXPECT_EQ(plain.draw32(), 653757888u);
  }

  // The retries stop at the first fresh text that matches.
  {
    auto starts_low = compile_pattern("^[a-f]");
    const char* first[] = {
        "dymzczt",          // second retry
        "ctlndhmh",         // fourth
        "egcbqmp",          // third
        "maiiqt",           // ten retries fail: the last stays
        "cere",             // fourth
        "arhfere",          // the tenth retry matches
        "fvgdqrbr",         // third
        "charlie-charlie",  // the default text matches: no retry
    };
    SeededRng rng(12);
    for (int row = 0; row < 50; ++row) {
      std::string got =
          value_of(rng, field("code", Kind::String), std::nullopt, std::nullopt, starts_low.get())
              .as_string();
      if (row < 8) {
        EXPECT_EQ(got, first[row]) << row;
      }
      // A text that misses the pattern is ten retries' last: plain letters.
      if (!RE2::PartialMatch(got, "^[a-f]")) {
        EXPECT_TRUE(RE2::FullMatch(got, "[a-z]{4,9}")) << got;
      }
    }
    EXPECT_EQ(rng.draw32(), 911252140u);
  }
}

TEST(Synthesis, LengthFix) {
  // Short texts are padded with 'x' to the minimum, long ones cut to a
  // non-zero maximum; the padding comes first, so 5-3 cuts to 3.
  struct Case {
    uint64_t min, max;
    std::array<const char*, 4> first;
  };
  const Case cases[] = {
      {5, 3, {"osc", "que", "gol", "rom"}},
      {10, 0, {"oscarxxxxx", "quebec-romeo-foxtrot", "golfxxxxxx", "romeo-quebec"}},
      {0, 0, {"oscar", "quebec-romeo-foxtrot", "golf", "romeo-quebec"}},
      {2, 4, {"osca", "queb", "golf", "rome"}},
      {0, 1, {"o", "q", "g", "r"}},
      {30, 40,
       {"oscarxxxxxxxxxxxxxxxxxxxxxxxxx", "quebec-romeo-foxtrotxxxxxxxxxx",
        "golfxxxxxxxxxxxxxxxxxxxxxxxxxx", "romeo-quebecxxxxxxxxxxxxxxxxxx"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.min) + "-" + std::to_string(c.max));
    SeededRng rng(6);
    for (int row = 0; row < 100; ++row) {
      std::string got = value_of(rng, field("title", Kind::String), std::nullopt,
                                 LengthBounds{c.min, c.max})
                            .as_string();
      if (row < 4) {
        EXPECT_EQ(got, c.first[row]) << row;
      }
      if (c.max != 0) {
        ASSERT_LE(got.size(), c.max) << got;
      }
      ASSERT_GE(got.size(), c.max != 0 ? std::min(c.min, c.max) : c.min) << got;
      ASSERT_TRUE(RE2::FullMatch(got, "[a-z-]+")) << got;
    }
    // Fitting the length draws nothing: every case stands where the
    // unconstrained texts leave the stream.
    EXPECT_EQ(rng.draw32(), 3241468783u);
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
    ValueRecipe recipe(field("f", Kind::String), std::nullopt, c.length, nullptr, nullptr);
    EXPECT_EQ(recipe.limit(), c.limit) << c.length.first << "-" << c.length.second;
  }
  // Candidates stand in for the range and the length.
  const JsonValue parent[] = {JsonValue::uint(1)};
  const DrawnColumn column = DrawnColumn::of(parent);
  ValueRecipe fed(field("f", Kind::Int), parse_numeric_range("nan--5"), std::nullopt, nullptr,
                  &column);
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
