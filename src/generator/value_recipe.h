// ValueRecipe: how the values of one field are made, settled once from the
// field and what the constraints and relationships say about it, then drawn
// any number of times. A value comes, in this order of precedence, from a
// non-empty list of foreign-key candidates, or by the field's type
// (generator/{text,number,date,uuid,json}_values.h), a String field's text
// by the rule of its lower-cased name with an optional Pattern and Length.
// Which draws each value takes from the SeededRng, and in which order, is
// part of the row contract.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generator/drawn_column.h"
#include "generator/number_values.h"
#include "generator/text_values.h"
#include "json/json_value.h"
#include "rng/seeded_rng.h"
#include "schema/model.h"

namespace velloran::text {
class Pattern;
}

namespace velloran::generator {

// The recipe refers to `pattern` and `candidates` without owning them: both
// must outlive it. Null or empty `candidates`: the value by type.
class ValueRecipe {
 public:
  ValueRecipe(const schema::Field& field, const std::optional<NumericRange>& range,
              const std::optional<LengthBounds>& length, const text::Pattern* pattern,
              const DrawnColumn* candidates);

  // Why no value can be drawn, for a recipe that would otherwise draw
  // nonsense: an Int or Float range that holds no value (int_range_of,
  // float_range_of), a Length whose padded_length() is above
  // kMaxPaddedLength. Candidates, when present, override all of these.
  enum class Limit : uint8_t { None, UnreachableRange, LengthTooLong };
  Limit limit() const { return limit_; }

  // One value. Call only when limit() is None; otherwise the value is
  // arbitrary (but memory-safe, except that LengthTooLong may throw
  // std::bad_alloc).
  JsonValue draw(SeededRng& rng) const;

  // Whether the values are drawn from foreign-key candidates. Such a
  // recipe can draw into a cell instead: draw_candidate_into takes the
  // draws of draw and leaves its value in `cell`, a text in the cell's own
  // buffer when the cell holds a text.
  bool draws_candidate() const { return mode_ == Mode::Candidate; }
  void draw_candidate_into(SeededRng& rng, JsonValue& cell) const {
    candidates_->draw_into(rng, cell);
  }

  // Whether every value is a text (String, DateTime, Uuid, Enum without
  // candidates). Such a recipe can draw into a reused buffer instead:
  // draw_text takes the same draws as draw and leaves the value's text in
  // `text`, so uniqueness retries allocate nothing.
  bool draws_text() const {
    switch (mode_) {
      case Mode::Text:
      case Mode::DateTime:
      case Mode::Uuid:
      case Mode::Enum:
      case Mode::EnumUnknown: return true;
      default: return false;
    }
  }
  void draw_text(SeededRng& rng, std::string& text) const;

  // draw_text in steps, for callers that can often decide on a text's
  // number alone. When text_codes() > 0: draw_code takes the draws of the
  // vocabulary text and returns its number (< text_codes()), text_of writes
  // that text; then, as in draw_text, a text that fails the Pattern is
  // replaced (replace_unmatched, which draws) and the Length fix applies
  // (fix_length).
  // Whether a code's text matches is the same every time.
  uint32_t text_codes() const;
  uint32_t draw_code(SeededRng& rng) const;
  // The draws of `count` draw_code calls, without their codes.
  void skip_codes(SeededRng& rng, uint64_t count) const;
  void text_of(uint32_t code, std::string& text) const;
  bool matches_pattern(std::string_view text) const;  // true without a Pattern
  // For a recipe that draws uuids only: draw_text, returning the uuid's 16
  // bytes as two little-endian words (two uuids have equal texts exactly
  // when their words are equal).
  bool draws_uuids() const { return mode_ == Mode::Uuid; }
  std::array<uint64_t, 2> draw_uuid_text(SeededRng& rng, std::string& text) const;

  // Whether no text this recipe draws can hold an ASCII digit: the texts
  // are numbered and none of them holds one (a replacement for a text that
  // fails the Pattern is lower-case letters; a Length pads with 'x' or
  // cuts). False for recipes without numbered texts.
  bool texts_lack_digits() const;
  void replace_unmatched(SeededRng& rng, std::string& text) const;
  void fix_length(std::string& text) const;

  // For a recipe drawing plain integers from a range: the range (its count
  // never 0: such a range holds every int64). draw_int then takes the draws
  // of draw and returns the integer draw would hold.
  std::optional<IntRange> int_range() const;
  int64_t draw_int(SeededRng& rng) const {
    return static_cast<int64_t>(static_cast<uint64_t>(ints_.lo) + rng.below64(ints_.count));
  }

 private:
  enum class Mode : uint8_t {
    Candidate, Text, Int, IntAnyValue, Float, FloatFixed, Boolean, DateTime, Uuid,
    Enum, EnumUnknown, Json
  };
  void settle_int(const std::optional<NumericRange>& range);
  void settle_float(const std::optional<NumericRange>& range);

  Mode mode_ = Mode::Text;
  Limit limit_ = Limit::None;
  TextRule rule_ = TextRule::Words;
  const text::Pattern* pattern_ = nullptr;
  std::optional<LengthBounds> length_;
  IntRange ints_;
  FloatRange floats_;
  std::vector<std::string> enum_values_;
  const DrawnColumn* candidates_ = nullptr;  // not empty in Mode::Candidate
  const CodeTexts* texts_ = nullptr;  // Mode::Text: the rule's texts, when tabled
  // When every draw_code takes below64 of these bounds and nothing else.
  bool fixed_code_draws_ = false;
  std::vector<uint64_t> code_bounds_;
};

}  // namespace velloran::generator
