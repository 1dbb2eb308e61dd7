/*
 * Checks the uniqueness layer against a plain reference reading of its rule. A table of cases
 * pairs a field, with an optional range, length, pattern and candidate column, with the strategy
 * `unique_strategy_for` must choose for it. Each case runs that strategy's `UniqueValues`, once
 * with its sets reserved and once growing, side by side with `PlainReading` on two streams seeded
 * alike. Every cell, every repeat flag and the next word of both streams must agree. A second test
 * pins what `rewrite_repeated_value` makes of each JSON kind.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "generator/uniqueness.h"
#include "schema/numeric_range.h"
#include "pattern/pattern.h"
#include "test_support.h"

using namespace velloran;
using namespace velloran::generator;
using Kind = schema::FieldType::Kind;
using velloran::test::field;

namespace {

// The rule read plainly: the values given held as their compact JSON
// texts, every attempt a whole recipe.draw.
class PlainReading {
 public:
  // Makes one draw, then retries while its compact text is already held, up to `kUniqueRetries`
  // more draws. Each draw takes words from `rng`, so the retry count decides where the stream ends
  // up. A value still taken after the retries is rewritten and inserted too. The result is true
  // only when that rewrite was already held, and the cell keeps it either way.
  bool next(const ValueRecipe& recipe, SeededRng& rng, JsonValue& cell) {
    JsonValue value = recipe.draw(rng);
    // Two values count as the same only when their compact JSON texts match.
    bool taken = !held_.insert(to_compact_json(value)).second;
    for (int retry = 0; retry < kUniqueRetries && taken; ++retry)
      taken = !held_.insert(to_compact_json(value = recipe.draw(rng))).second;
    bool repeated = false;
    if (taken) {
      // The size is read before the rewrite goes in, so n is the number of values held so far:
      // uint 2 with three held becomes 2 + 3 + 1 = 6.
      value = rewrite_repeated_value(value, held_.size());
      repeated = !held_.insert(to_compact_json(value)).second;
    }
    cell = std::move(value);
    return repeated;
  }

 private:
  // Holds the compact text of every value kept, first draws and rewrites alike, and it never
  // shrinks.
  std::set<std::string> held_;
};

schema::Field enumeration(std::vector<std::string> values) {
  return field("e", schema::FieldType::enumeration(std::move(values)));
}

// For example, `numbered("v", 3)` gives v0, v1 and v2.
std::vector<std::string> numbered(const char* prefix, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    std::string text(prefix);
    text += std::to_string(i);
    out.push_back(std::move(text));
  }
  return out;
}

struct Case {
  const char* what;
  schema::Field field;
  // This is range text for `parse_numeric_range`, and a null pointer means no range.
  const char* range = nullptr;
  std::optional<LengthBounds> length = std::nullopt;
  const char* pattern = nullptr;
  // These become a `DrawnColumn`; when the list is empty, the field draws by its type.
  std::vector<JsonValue> candidates = {};
  // This is the number of `next` calls in each run.
  uint64_t rows = 0;
  UniqueStrategy strategy = UniqueStrategy::Keys;
  // Whether some values repeat: a boolean, an object or a null has no
  // rewrite, and a rewrite can be taken itself (below the range's top, or a
  // text holding digits).
  bool repeats_stand = false;
};

// Fields whose values run out within the rows (so most rows retry and are
// rewritten) and some that never do, for every strategy.
std::vector<Case> cases() {
  using S = UniqueStrategy;
  // These are values that differ as JSON texts although some read alike as numbers. The null among
  // them has no rewrite, so its repeats stand.
  const std::vector<JsonValue> lookalikes = {
      JsonValue::uint(1), JsonValue::real(1.0), JsonValue::string("1"), JsonValue::real(-0.0),
      JsonValue::real(0.0), JsonValue::null(), JsonValue::integer(-1)};
  return {
      {.what = "booleans", .field = field("b", Kind::Boolean), .rows = 40,
       .strategy = S::Keys, .repeats_stand = true},
      {.what = "floats of a narrow range", .field = field("x", Kind::Float), .range = "1-1.05",
       .rows = 60, .strategy = S::Keys},
      {.what = "json", .field = field("j", Kind::Json), .rows = 300, .strategy = S::Keys,
       .repeats_stand = true},
      {.what = "every int64", .field = field("n", Kind::Int), .range = "-inf-inf", .rows = 300,
       .strategy = S::Keys},
      {.what = "candidates alike as texts only", .field = field("n", Kind::Int), .range = "1-3",
       .candidates = lookalikes, .rows = 200, .strategy = S::Keys, .repeats_stand = true},
      {.what = "text candidates", .field = field("email", Kind::String),
       .candidates = {JsonValue::string("a")}, .rows = 30, .strategy = S::Keys},
      {.what = "ints of a small range", .field = field("n", Kind::Int), .range = "1-50",
       .rows = 400, .strategy = S::RangeInts, .repeats_stand = true},
      {.what = "ints whose rewrites land in the range", .field = field("n", Kind::Int),
       .range = "-300-100", .rows = 1500, .strategy = S::RangeInts, .repeats_stand = true},
      {.what = "ints without a range", .field = field("n", Kind::Int), .rows = 3000,
       .strategy = S::RangeInts},
      {.what = "one int", .field = field("n", Kind::Int), .range = "5-5", .rows = 50,
       .strategy = S::RangeInts},
      {.what = "uuids", .field = field("id", Kind::Uuid), .rows = 2000, .strategy = S::UuidPairs},
      {.what = "date-times", .field = field("t", Kind::DateTime), .rows = 500,
       .strategy = S::DrawnTexts},
      {.what = "phones cut to one text", .field = field("phone", Kind::String),
       .length = LengthBounds{3, 3}, .rows = 60, .strategy = S::DrawnTexts},
      {.what = "addresses cut to two digits", .field = field("address", Kind::String),
       .length = LengthBounds{2, 2}, .rows = 300, .strategy = S::DrawnTexts},
      {.what = "more enumerated texts than are numbered",
       .field = enumeration(numbered("v", (1 << 17) + 1)), .rows = 200, .strategy = S::DrawnTexts},
      {.what = "emails", .field = field("email", Kind::String), .rows = 2500,
       .strategy = S::NumberedTexts},
      {.what = "words some of which fail the pattern", .field = field("title", Kind::String),
       .length = LengthBounds{0, 4}, .pattern = "^[a-h]+$", .rows = 2000,
       .strategy = S::NumberedTexts},
      {.what = "postal codes cut to four digits", .field = field("zip", Kind::String),
       .length = LengthBounds{4, 4}, .rows = 12000, .strategy = S::NumberedTexts},
      {.what = "enumerated texts without digits", .field = enumeration({"a", "b", "c"}),
       .rows = 100, .strategy = S::NumberedTexts},
      {.what = "enumerated texts whose rewrites repeat", .field = enumeration({"x", "x-3"}),
       .rows = 100, .strategy = S::NumberedTexts, .repeats_stand = true},
      {.what = "an empty enumeration", .field = enumeration({}), .rows = 30,
       .strategy = S::NumberedTexts},
  };
}

}  // namespace

// Each field gets the strategy made for what it draws, and that strategy
// gives the values and the repeats of the plain reading, and leaves the
// stream where it does: with its sets reserved for the rows (a range's
// bitmap among them) and growing without.
TEST(Uniqueness, EveryStrategyGivesThePlainReadingsValues) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    std::optional<NumericRange> range;
    if (c.range) range = schema::parse_numeric_range(c.range);
    std::shared_ptr<const text::Pattern> pattern;
    if (c.pattern) pattern = text::Pattern::compile(c.pattern);
    DrawnColumn column = DrawnColumn::of(c.candidates);
    ValueRecipe recipe(c.field, range, c.length, pattern.get(), &column);
    // Every case must be drawable; a field with a limit would be refused before uniqueness comes
    // into play.
    ASSERT_EQ(recipe.limit(), ValueRecipe::Limit::None);
    ASSERT_EQ(unique_strategy_for(recipe), c.strategy);
    // Reserving the sets for the rows beforehand must not change a single value, flag or word
    // taken.
    for (bool reserved : {true, false}) {
      SCOPED_TRACE(reserved ? "reserved" : "growing");
      UniqueValues values(c.strategy, recipe);
      if (reserved) values.reserve(c.rows);
      PlainReading plain;
      // Both streams start from the same seed, so any difference in the words a strategy takes
      // shows up at the final comparison.
      SeededRng rng(7), ref(7);
      JsonValue cell, expected;
      uint64_t repeats = 0;
      for (uint64_t row = 0; row < c.rows; ++row) {
        bool repeated = values.next(recipe, rng, cell);
        ASSERT_EQ(repeated, plain.next(recipe, ref, expected)) << "row " << row;
        ASSERT_EQ(to_compact_json(cell), to_compact_json(expected)) << "row " << row;
        repeats += repeated;
      }
      // This shows that the strategy took exactly the words of the plain reading's draws, retries
      // included.
      EXPECT_EQ(rng.draw64(), ref.draw64());
      // Repeats must appear exactly in the cases marked as keeping them.
      EXPECT_EQ(repeats > 0, c.repeats_stand) << repeats;
    }
  }
}

TEST(Uniqueness, RewriteByKind) {
  struct Case {
    JsonValue in;
    uint64_t n;
    JsonValue out;
  };
  // Numbers become v + n + 1. For example, -10 with n 3 gives -6, and -2 with n 3 gives 2 as a
  // uint. INT64_MAX with n 0 wraps to INT64_MIN, while 2^63 with n 5 goes past int64 and becomes a
  // real. A real 1.5 with n 2 gives 4.5. A text gets "-" and n + 1 appended. Null, boolean, object
  // and array come back unchanged.
  const Case cases[] = {
      {JsonValue::uint(2), 3, JsonValue::uint(6)},
      {JsonValue::integer(-10), 3, JsonValue::integer(-6)},
      {JsonValue::integer(-2), 3, JsonValue::uint(2)},
      {JsonValue::uint(INT64_MAX), 0, JsonValue::integer(INT64_MIN)},  // wraps
      {JsonValue::uint(uint64_t{1} << 63), 5, JsonValue::real(0x1p63 + 5.0 + 1.0)},
      {JsonValue::real(1.5), 2, JsonValue::real(4.5)},
      {JsonValue::real(-0.0), 0, JsonValue::real(1.0)},
      {JsonValue::string("alpha"), 3, JsonValue::string("alpha-4")},
      {JsonValue::null(), 3, JsonValue::null()},
      {JsonValue::boolean(true), 3, JsonValue::boolean(true)},
      {JsonValue::object({}), 3, JsonValue::object({})},
      {JsonValue::array({JsonValue::uint(1)}), 3, JsonValue::array({JsonValue::uint(1)})},
  };
  // The compact text of the input names the failing case in the message.
  for (const Case& c : cases)
    EXPECT_EQ(rewrite_repeated_value(c.in, c.n), c.out) << to_compact_json(c.in);
}
