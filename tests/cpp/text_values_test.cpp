#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <string>

#include "generator/text_values.h"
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

TEST(TextValues, NameRules) {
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
TEST(TextValues, TextsOfSeed17) {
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

TEST(TextValues, DomainsAreExampleNames) {
  for (std::string_view d : kDomains) {
    EXPECT_GE(d.size(), 7u);
    EXPECT_LE(d.size(), 11u);
    EXPECT_TRUE(RE2::FullMatch(re2::StringPiece(d.data(), d.size()), "[a-z]+\\.[a-z]+")) << d;
  }
}

TEST(TextValues, PatternRetries) {
  // No word of letters has a digit: after the default text come ten fresh
  // texts of 4 to 9 letters, and the last one stays.
  {
    auto digits = text::Pattern::compile("^[0-9]+$");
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
    auto at = text::Pattern::compile("@");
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
    auto starts_low = text::Pattern::compile("^[a-f]");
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

TEST(TextValues, LengthFix) {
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

TEST(TextValues, LengthRunsAfterPattern) {
  // The cut may break the match: a Pattern is not tested again.
  auto p = text::Pattern::compile("^[a-z]{4,}$");
  SeededRng rng(4);
  for (int i = 0; i < 50; ++i) {
    std::string v =
        value_of(rng, field("title", Kind::String), std::nullopt, LengthBounds{0, 2}, p.get())
            .as_string();
    EXPECT_LE(v.size(), 2u);
  }
}
