// Uniqueness: how a unique field finds its next value in one entity's rows.
//
// The rule: a drawn value the field has given already is drawn again, up to
// kUniqueRetries times; when the last draw is still taken it is rewritten by
// kind (rewrite_repeated_value, with n the number of values given so far)
// and given even when the rewrite is taken too. Values are told apart as
// their compact JSON texts are (identity keys, json/json_value.h). Asking is
// inserting: a value found new is held at once, and one found taken leaves
// what is held, and the n of a rewrite, as it was.
//
// How a field follows the rule is chosen once, with the entity's plan, from
// what its recipe draws (unique_strategy_for). Every strategy takes the same
// draws and gives the same values as holding identity keys would; they
// differ only in what they keep and in the work a value costs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/identity_set.h"
#include "base/word_set.h"
#include "generator/row_constants.h"
#include "generator/value_recipe.h"
#include "json/json_value.h"
#include "rng/seeded_rng.h"

namespace velloran::generator {

// A repeated value of a unique field after its retries, rewritten by kind
// with n the number of values seen: integers + n + 1 (wrapping), floats and
// integers above int64 as floats + n + 1.0 (null when not finite), texts
// "{s}-{n+1}", anything else unchanged.
JsonValue rewrite_repeated_value(const JsonValue& value, uint64_t n);

// Appends the suffix "-{n+1}" that rewrites a repeated text.
void append_repeat_suffix(std::string& text, uint64_t n);

enum class UniqueStrategy : uint8_t {
  Keys,           // KeyedValues: any value
  RangeInts,      // RangeInts: integers of a range
  UuidPairs,      // UuidPairs: uuids
  DrawnTexts,     // DrawnTexts: other texts without usable numbers
  NumberedTexts,  // NumberedTexts: texts known by their numbers
};

// The strategy for a unique field whose values `recipe` draws.
UniqueStrategy unique_strategy_for(const ValueRecipe& recipe);

// Values held by their identity keys, each key made in one reused buffer.
class IdentityKeys {
 public:
  // Adds `value`, or the text value `text`; false when it was held already.
  bool insert(const JsonValue& value);
  bool insert_text(std::string_view text);
  uint64_t size() const { return keys_.size(); }
  void reserve(uint64_t count) { keys_.reserve(count); }

 private:
  IdentitySet keys_;
  std::string key_;
};

// Any value, held by its identity key: the rule as stated.
class KeyedValues {
 public:
  void reserve(uint64_t rows) { keys_.reserve(rows); }
  bool next(const ValueRecipe& recipe, SeededRng& rng, JsonValue& cell);

 private:
  IdentityKeys keys_;
};

// Integers of a range (ValueRecipe::int_range), held without keys. Reserved
// for few enough rows beside the range's size, the range gets one bit per
// value, set once the value is given; values outside it (rewrites of
// repeats), or every value when there is no bitmap, go to an IntSet. What it
// saves is a key, a hash and a probe of a larger table.
class RangeInts {
 public:
  explicit RangeInts(const ValueRecipe& recipe);
  void reserve(uint64_t rows);
  bool next(const ValueRecipe& recipe, SeededRng& rng, JsonValue& cell);

 private:
  bool insert(int64_t value);
  uint64_t size() const { return in_bitmap_ + others_.size(); }

  int64_t lo_ = 0;            // the range's first value
  uint64_t range_size_ = 0;   // values in the range
  uint64_t bitmap_size_ = 0;  // values the bitmap covers from lo_: 0 or range_size_
  std::vector<uint64_t> bits_;
  uint64_t in_bitmap_ = 0;  // bits set
  IntSet others_;
};

// Uuids (ValueRecipe::draws_uuids), drawn into one reused buffer: the drawn
// ones held by their 128 bits, which differ exactly when their texts do;
// rewrites, longer texts that never equal a uuid, by identity key.
class UuidPairs {
 public:
  void reserve(uint64_t rows) { uuids_.reserve(rows); }
  bool next(const ValueRecipe& recipe, SeededRng& rng, JsonValue& cell);

 private:
  PairSet uuids_;
  IdentityKeys rewrites_;
  std::string text_;
};

// Texts drawn whole (ValueRecipe::draw_text) into one reused buffer, held by
// identity key: no retry allocates.
class DrawnTexts {
 public:
  void reserve(uint64_t rows) { texts_.reserve(rows); }
  bool next(const ValueRecipe& recipe, SeededRng& rng, JsonValue& cell);

 private:
  IdentityKeys texts_;
  std::string text_;
};

// Texts known by their numbers (ValueRecipe::text_codes), drawn in steps
// into one reused buffer: a number already known to be taken, or to fail the
// Pattern, is decided without building or looking up its text.
//
// What is known of a number lives in three bits, which only ever get set
// (the texts held only grow):
//   kJudged   its text was built once and the Pattern tried on it;
//   kMatches  (with kJudged) the Pattern holds, so the text is used as
//             built; without it every attempt drawing this number replaces
//             the text by further draws, so nothing is known of the result;
//   kTaken    its text is held: an attempt drawing it fails at once.
// When every number is kTaken, all 1 + kUniqueRetries attempts fail whatever
// they draw, and only the last one's text is needed.
//
// A rewrite "{s}-{n+1}" of a field whose texts never hold an ASCII digit
// (ValueRecipe::texts_lack_digits) is certainly new, so it is counted
// instead of kept: no drawn text ends in a digit as every rewrite does, and
// two rewrites differ in the digits after their last '-' (s holds none),
// which are n + 1, one more after each rewrite.
class NumberedTexts {
 public:
  explicit NumberedTexts(const ValueRecipe& recipe);
  void reserve(uint64_t rows) { texts_.reserve(rows); }
  bool next(const ValueRecipe& recipe, SeededRng& rng, JsonValue& cell);

 private:
  enum : uint8_t { kTaken = 1, kJudged = 2, kMatches = 4 };
  static constexpr uint32_t kNoCode = UINT32_MAX;

  bool attempt(const ValueRecipe& recipe, SeededRng& rng);
  void build(const ValueRecipe& recipe, uint32_t code);
  void mark_taken(uint8_t& state);
  bool rewrite();

  std::vector<uint8_t> by_code_;
  uint32_t taken_codes_ = 0;
  uint8_t* last_state_ = nullptr;  // of the last attempt's text, when known
  uint32_t unbuilt_ = kNoCode;     // code whose text text_ does not hold yet
  bool counts_rewrites_ = false;
  uint64_t counted_rewrites_ = 0;
  IdentityKeys texts_;
  std::string text_;
};

// What one unique field has given in one entity's rows, kept as its
// strategy keeps it. Start a fresh one per entity.
class UniqueValues {
 public:
  // `recipe` must be the one `strategy` was chosen for, and stay the one
  // passed to next.
  UniqueValues(UniqueStrategy strategy, const ValueRecipe& recipe)
      : held_(held_for(strategy, recipe)) {}

  // Sizes what is kept for `rows` values to come. Optional: values are the
  // same without it, only made with rehashes of growing sets.
  void reserve(uint64_t rows);

  // Draws the next value into `cell` (a text into the cell's own buffer
  // when it holds one). True when that value was given already: a rewrite
  // that was itself taken.
  bool next(const ValueRecipe& recipe, SeededRng& rng, JsonValue& cell);

 private:
  using Held = std::variant<KeyedValues, RangeInts, UuidPairs, DrawnTexts, NumberedTexts>;
  static Held held_for(UniqueStrategy strategy, const ValueRecipe& recipe);
  Held held_;
};

}  // namespace velloran::generator
