#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "generator/value_recipe.h"
#include "schema/numeric_range.h"
#include "pattern/pattern.h"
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

TEST(ValueRecipe, BooleanDateTimeUuid) {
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

TEST(ValueRecipe, EnumAndJson) {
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

TEST(ValueRecipe, CandidatesOverrideEverything) {
  const std::vector<JsonValue> texts = {JsonValue::string("u1"), JsonValue::null(),
                                        JsonValue::string("a much longer text")};
  // Indices into `texts`: the Int field's pick, then the text field's.
  const std::array<std::pair<int, int>, 8> first = {
      {{2, 1}, {1, 2}, {2, 2}, {0, 2}, {2, 0}, {2, 1}, {2, 1}, {1, 2}}};
  auto pattern = text::Pattern::compile("^[0-9]+$");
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

TEST(ValueRecipe, Limits) {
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
    ValueRecipe recipe(field("f", c.kind), schema::parse_numeric_range(c.range), std::nullopt, nullptr, {});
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
  ValueRecipe fed(field("f", Kind::Int), schema::parse_numeric_range("nan--5"), std::nullopt, nullptr,
                  &column);
  EXPECT_EQ(fed.limit(), Limit::None);
}

// skip_codes stands for that many draw_code calls: same words taken, for
// the rules with a fixed list of draws and for the others alike.
TEST(ValueRecipe, SkipCodesTakesTheWordsOfTheDraws) {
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
