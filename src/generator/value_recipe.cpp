// Built with -ffp-contract=off: a Float value is lo + unit * scale with the
// product rounded before the sum, and a fused multiply-add would change it.
#include "generator/value_recipe.h"

#include <algorithm>
#include <cassert>

#include "generator/date_values.h"
#include "generator/json_values.h"
#include "generator/uuid_values.h"
#include "pattern/pattern.h"

namespace velloran::generator {

ValueRecipe::ValueRecipe(const schema::Field& field, const std::optional<NumericRange>& range,
                         const std::optional<LengthBounds>& length, const text::Pattern* pattern,
                         const DrawnColumn* candidates) {
  using Kind = schema::FieldType::Kind;
  // A non-empty candidate column decides everything: the early return leaves limit_ at None, so no
  // range or Length problem is ever reported for such a field.
  if (candidates != nullptr && !candidates->empty()) {
    mode_ = Mode::Candidate;
    candidates_ = candidates;
    return;
  }
  switch (field.field_type.kind) {
    case Kind::String:
      mode_ = Mode::Text;
      rule_ = text_rule_for(field.name);
      // texts_ is set only when the rule's texts are tabled; draw_text then looks a text up by its
      // code instead of calling generate_text.
      if (const CodeTexts& texts = code_texts(rule_); texts.tabled()) texts_ = &texts;
      pattern_ = pattern;
      length_ = length;
      // A Length too long to pad is recorded, not rejected: the recipe is still built, and callers
      // check limit() before drawing.
      if (length && padded_length(*length) > kMaxPaddedLength) limit_ = Limit::LengthTooLong;
      break;
    case Kind::Int: settle_int(range); break;
    case Kind::Float: settle_float(range); break;
    case Kind::Boolean: mode_ = Mode::Boolean; break;
    case Kind::DateTime: mode_ = Mode::DateTime; break;
    case Kind::Uuid: mode_ = Mode::Uuid; break;
    case Kind::Enum:
      enum_values_ = field.field_type.enum_values;
      mode_ = enum_values_.empty() ? Mode::EnumUnknown : Mode::Enum;
      break;
    case Kind::Json: mode_ = Mode::Json; break;
  }
  // code_bounds_ feeds skip_codes: a Text rule skips in one call only when it has bounds, an Enum
  // code is one below64 of the value count, and EnumUnknown keeps empty bounds because its
  // draw_code draws nothing.
  if (mode_ == Mode::Text) {
    std::span<const uint64_t> bounds = text_code_bounds(rule_);
    code_bounds_.assign(bounds.begin(), bounds.end());
    fixed_code_draws_ = !bounds.empty();
  } else if (mode_ == Mode::Enum) {
    code_bounds_ = {enum_values_.size()};
    fixed_code_draws_ = true;
  } else if (mode_ == Mode::EnumUnknown) {
    fixed_code_draws_ = true;  // draws nothing
  }
}

void ValueRecipe::settle_int(const std::optional<NumericRange>& range) {
  std::optional<IntRange> ints = int_range_of(range);
  // An unreachable range still yields a mode: ints_ falls back to a default IntRange and limit_
  // tells callers not to draw.
  if (!ints) limit_ = Limit::UnreachableRange;
  ints_ = ints.value_or(IntRange{});
  // A count of 0 stands for the whole int64 range, so IntAnyValue takes one raw draw64 instead of
  // below64.
  mode_ = ints_.count == 0 ? Mode::IntAnyValue : Mode::Int;
}

void ValueRecipe::settle_float(const std::optional<NumericRange>& range) {
  std::optional<FloatRange> floats = float_range_of(range);
  if (!floats) limit_ = Limit::UnreachableRange;
  floats_ = floats.value_or(FloatRange{});
  // A fixed range has the one value lo, and FloatFixed takes no draws at all.
  mode_ = floats_.fixed ? Mode::FloatFixed : Mode::Float;
}

uint32_t ValueRecipe::text_codes() const {
  switch (mode_) {
    case Mode::Text: return text_code_count(rule_);
    // Codes are uint32_t, so an enum with more values than UINT32_MAX reports only that many
    // codes.
    case Mode::Enum: return static_cast<uint32_t>(std::min<size_t>(enum_values_.size(), UINT32_MAX));
    case Mode::EnumUnknown: return 1;
    default: return 0;
  }
}

uint32_t ValueRecipe::draw_code(SeededRng& rng) const {
  switch (mode_) {
    case Mode::Text: return draw_text_code(rng, rule_);
    case Mode::Enum: return static_cast<uint32_t>(rng.below64(enum_values_.size()));
    default: return 0;
  }
}

void ValueRecipe::skip_codes(SeededRng& rng, uint64_t count) const {
  // With fixed bounds the whole run is skipped in one call; otherwise each code is drawn and
  // thrown away, so the rng ends where count draw_code calls would leave it.
  if (fixed_code_draws_) return rng.skip_below64(code_bounds_, count);
  for (uint64_t i = 0; i < count; ++i) draw_code(rng);
}

void ValueRecipe::text_of(uint32_t code, std::string& text) const {
  assert(code < text_codes());
  switch (mode_) {
    case Mode::Text: return text_of_code(rule_, code, text);
    case Mode::Enum: text.assign(enum_values_[code]); return;
    // With the assert holding, only EnumUnknown reaches here, its one code 0 standing for the text
    // "unknown".
    default: text.assign("unknown"); return;
  }
}

std::array<uint64_t, 2> ValueRecipe::draw_uuid_text(SeededRng& rng, std::string& text) const {
  assert(draws_uuids());
  return draw_uuid(rng, text);
}

bool ValueRecipe::texts_lack_digits() const {
  switch (mode_) {
    case Mode::Text: return generator::texts_lack_digits(rule_);
    case Mode::Enum:
      return std::none_of(enum_values_.begin(), enum_values_.end(),
                          [](const std::string& v) { return has_ascii_digit(v); });
    case Mode::EnumUnknown: {
      std::string text;
      text_of(0, text);
      return !has_ascii_digit(text);
    }
    default: return false;
  }
}

bool ValueRecipe::matches_pattern(std::string_view text) const {
  return pattern_ == nullptr || pattern_->matches(text);
}

void ValueRecipe::replace_unmatched(SeededRng& rng, std::string& text) const {
  generator::replace_unmatched(rng, *pattern_, text);
}

std::optional<IntRange> ValueRecipe::int_range() const {
  if (mode_ != Mode::Int) return std::nullopt;
  return ints_;
}

void ValueRecipe::fix_length(std::string& text) const {
  if (length_) fit_length(*length_, text);
}

void ValueRecipe::draw_text(SeededRng& rng, std::string& text) const {
  switch (mode_) {
    case Mode::DateTime: return draw_date_time(rng, text);
    case Mode::Uuid: draw_uuid(rng, text); return;
    case Mode::Enum:
    // Enum texts skip the Pattern and Length steps below: they are the listed values as they
    // stand.
    case Mode::EnumUnknown: return text_of(draw_code(rng), text);
    default: break;
  }
  // generate_text, with the rule's table at hand.
  if (texts_ != nullptr) {
    text.assign(texts_->at(draw_text_code(rng, rule_)));
  } else {
    generate_text(rng, rule_, text);
  }
  // The Length fix runs last, after any Pattern replacement, so a replacement can still be padded
  // or cut.
  if (!matches_pattern(text)) replace_unmatched(rng, text);
  fix_length(text);
}

JsonValue ValueRecipe::draw(SeededRng& rng) const {
  switch (mode_) {
    case Mode::Candidate: return candidates_->draw(rng);
    case Mode::Text:
    case Mode::DateTime:
    case Mode::Uuid:
    case Mode::Enum:
    case Mode::EnumUnknown: {
      std::string text;
      draw_text(rng, text);
      return JsonValue::string(std::move(text));
    }
    case Mode::Int: return JsonValue::integer(draw_int(rng));
    // Reinterprets all 64 bits as signed, so every int64, negatives included, is reachable.
    case Mode::IntAnyValue: return JsonValue::integer(static_cast<int64_t>(rng.draw64()));
    case Mode::Float: return two_decimal_float(floats_.lo + rng.unit() * floats_.scale);
    case Mode::FloatFixed: return two_decimal_float(floats_.lo);
    // One draw64 per boolean; its top bit decides, 0 giving true.
    case Mode::Boolean: return JsonValue::boolean((rng.draw64() >> 63) == 0);
    case Mode::Json: return draw_json(rng);
  }
  // Reached only if mode_ holds a value outside the enum, since every Mode returns above.
  return JsonValue::null();
}

}  // namespace velloran::generator
