/*
 * Gives a unique field its next value. Each strategy draws a value and retries while the value is
 * already held; if the last draw is still taken, it rewrites the value with a numeric offset or a
 * "-{n+1}" suffix. UniqueValues holds one strategy in a variant, picked by unique_strategy_for,
 * and forwards reserve and next to it. The held sets only grow. NumberedTexts also keeps one state
 * byte per code, so it can settle most attempts without building a text.
 */
#include "generator/uniqueness.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace velloran::generator {

namespace {

// Numbered texts beyond this many are drawn whole (DrawnTexts) instead: a
// byte per number would outweigh what it saves.
constexpr uint32_t kMaxNumberedCodes = uint32_t{1} << 17;

// The draws of the rule: `attempt` draws one value and asks for it, true
// when it was taken. Whether the last attempt was still taken.
template <class Attempt>
bool taken_after_retries(Attempt attempt) {
  // At most 1 + kUniqueRetries attempts; it stops at the first one that is not taken.
  bool taken = attempt();
  for (int retry = 0; retry < kUniqueRetries && taken; ++retry) taken = attempt();
  return taken;
}

// rewrite_repeated_value's rule for a text, in place, the rewrite then held
// in `keys`; true when it was held already.
bool rewrite_text(std::string& text, uint64_t n, IdentityKeys& keys) {
  // Changes `text` even when the rewrite turns out to be held; the caller gives that text anyway.
  append_repeat_suffix(text, n);
  return !keys.insert_text(text);
}

void store_text(const std::string& text, JsonValue& cell) {
  // Reuses the cell's own string buffer when it already holds a string, so no new string is
  // allocated.
  if (cell.kind() == JsonValue::Kind::String) {
    cell.as_string().assign(text);
  } else {
    cell = JsonValue::string(text);
  }
}

}  // namespace

JsonValue rewrite_repeated_value(const JsonValue& value, uint64_t n) {
  using Kind = JsonValue::Kind;
  auto as_float = [](double d) { return std::isfinite(d) ? JsonValue::real(d) : JsonValue::null(); };
  switch (value.kind()) {
    case Kind::Int:
      // Adds in unsigned arithmetic, so it wraps: 7 with n 3 gives 11, and INT64_MAX with n 0
      // gives INT64_MIN.
      return JsonValue::integer(static_cast<int64_t>(static_cast<uint64_t>(value.as_int()) + n + 1));
    case Kind::UInt:
      // Unsigned values that fit in int64 stay integers; larger ones become doubles.
      if (value.as_uint() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return JsonValue::integer(static_cast<int64_t>(value.as_uint() + n + 1));
      return as_float(static_cast<double>(value.as_uint()) + static_cast<double>(n) + 1.0);
    case Kind::Float: return as_float(value.as_float() + static_cast<double>(n) + 1.0);
    case Kind::String: {
      std::string text(value.as_string());
      append_repeat_suffix(text, n);
      return JsonValue::string(std::move(text));
    }
    default: return value;
  }
}

void append_repeat_suffix(std::string& text, uint64_t n) {
  char digits[24];
  // Writes n + 1; 24 bytes hold any uint64_t. For "alpha" with n 2 the result is "alpha-3".
  auto end = std::to_chars(digits, digits + sizeof digits, n + 1).ptr;
  text.push_back('-');
  text.append(digits, end);
}

UniqueStrategy unique_strategy_for(const ValueRecipe& recipe) {
  // Uuids are checked first, then texts, then integer ranges; everything else falls back to Keys.
  if (recipe.draws_uuids()) return UniqueStrategy::UuidPairs;
  if (recipe.draws_text()) {
    uint32_t codes = recipe.text_codes();
    // Codes of 0 (rules without codes) or above 2^17 go to DrawnTexts instead.
    bool numbered = codes > 0 && codes <= kMaxNumberedCodes;
    return numbered ? UniqueStrategy::NumberedTexts : UniqueStrategy::DrawnTexts;
  }
  return recipe.int_range() ? UniqueStrategy::RangeInts : UniqueStrategy::Keys;
}

bool IdentityKeys::insert(const JsonValue& value) {
  key_.clear();
  append_identity_key(value, key_);
  return keys_.insert(key_);
}

bool IdentityKeys::insert_text(std::string_view text) {
  key_.clear();
  append_text_identity_key(text, key_);
  return keys_.insert(key_);
}

bool KeyedValues::next(const ValueRecipe& recipe, SeededRng& rng, JsonValue& cell) {
  JsonValue value;
  bool repeated = false;
  // Each attempt overwrites `value`, so after the retries it holds the last draw. That draw was
  // not inserted, so keys_.size() counts only the values given.
  if (taken_after_retries([&] { return !keys_.insert(value = recipe.draw(rng)); })) {
    value = rewrite_repeated_value(value, keys_.size());
    repeated = !keys_.insert(value);
  }
  cell = std::move(value);
  return repeated;
}

RangeInts::RangeInts(const ValueRecipe& recipe) {
  auto range = recipe.int_range();
  // Dereferences without a check: RangeInts is chosen only when int_range() is set.
  lo_ = range->lo;
  range_size_ = range->count;
}

void RangeInts::reserve(uint64_t rows) {
  // A bitmap costs no more memory than a set would for these rows.
  constexpr uint64_t kMaxBits = uint64_t{1} << 24;
  constexpr uint64_t kBitsPerRow = 256;
  // Only the first reserve can create the bitmap, and only before any value is held, because
  // values already in others_ would not be moved into it. Example: 1000 rows and a range of 100000
  // pass both limits, giving (100000 + 63) / 64 = 1563 words.
  if (bitmap_size_ != 0) return;
  if (size() == 0 && range_size_ <= kMaxBits &&
      range_size_ <= std::max<uint64_t>(rows, 256) * kBitsPerRow) {
    bitmap_size_ = range_size_;
    bits_.assign((range_size_ + 63) / 64, 0);
    return;
  }
  others_.reserve(rows);
}

bool RangeInts::insert(int64_t value) {
  // Unsigned subtraction makes values below lo_ wrap to large offsets. Those, and every value when
  // bitmap_size_ is 0, go to others_.
  uint64_t at = static_cast<uint64_t>(value) - static_cast<uint64_t>(lo_);
  if (at >= bitmap_size_) return others_.insert(static_cast<uint64_t>(value));
  uint64_t& word = bits_[at >> 6];
  uint64_t bit = uint64_t{1} << (at & 63);
  if (word & bit) return false;
  word |= bit;
  ++in_bitmap_;
  return true;
}

bool RangeInts::next(const ValueRecipe& recipe, SeededRng& rng, JsonValue& cell) {
  int64_t value = 0;
  bool repeated = false;
  if (taken_after_retries([&] { return !insert(value = recipe.draw_int(rng)); })) {
    // rewrite_repeated_value's rule for an integer.
    value = static_cast<int64_t>(static_cast<uint64_t>(value) + size() + 1);
    repeated = !insert(value);
  }
  cell = JsonValue::integer(value);
  return repeated;
}

bool UuidPairs::next(const ValueRecipe& recipe, SeededRng& rng, JsonValue& cell) {
  bool repeated = false;
  if (taken_after_retries([&] { return !uuids_.insert(recipe.draw_uuid_text(rng, text_)); }))
    repeated = rewrite_text(text_, uuids_.size() + rewrites_.size(), rewrites_);
  store_text(text_, cell);
  return repeated;
}

bool DrawnTexts::next(const ValueRecipe& recipe, SeededRng& rng, JsonValue& cell) {
  bool repeated = false;
  auto attempt = [&] {
    recipe.draw_text(rng, text_);
    return !texts_.insert_text(text_);
  };
  if (taken_after_retries(attempt)) repeated = rewrite_text(text_, texts_.size(), texts_);
  store_text(text_, cell);
  return repeated;
}

// One state byte per code, all zero at first.
NumberedTexts::NumberedTexts(const ValueRecipe& recipe)
    : by_code_(recipe.text_codes(), 0), counts_rewrites_(recipe.texts_lack_digits()) {}

bool NumberedTexts::next(const ValueRecipe& recipe, SeededRng& rng, JsonValue& cell) {
  bool repeated = false;
  // kTaken is set only on codes whose text matches the Pattern, so when all codes are taken each
  // attempt draws just its code. Skipping kUniqueRetries codes and drawing one more keeps the
  // draws the same as failing every attempt.
  if (taken_codes_ == by_code_.size()) {
    // Every attempt is doomed: only the last one's text is needed.
    recipe.skip_codes(rng, kUniqueRetries);
    build(recipe, recipe.draw_code(rng));
    repeated = rewrite();
  } else if (taken_after_retries([&] { return attempt(recipe, rng); })) {
    // The last attempt hit a code already taken without building its text, so it is built here for
    // the rewrite.
    if (unbuilt_ != kNoCode) build(recipe, unbuilt_);
    repeated = rewrite();
  } else if (last_state_ != nullptr) {
    mark_taken(*last_state_);
  }
  store_text(text_, cell);
  return repeated;
}

// One draw; true when its text is taken. Asks by inserting, so the attempt
// that ends the retries has put its text in the set already.
bool NumberedTexts::attempt(const ValueRecipe& recipe, SeededRng& rng) {
  // Reset on each attempt, so both fields describe only the last one.
  last_state_ = nullptr;
  unbuilt_ = kNoCode;
  uint32_t code = recipe.draw_code(rng);
  uint8_t& state = by_code_[code];
  bool built = false;
  // The first time a code is drawn, its text is built and the Pattern result is cached.
  if (!(state & kJudged)) {
    recipe.text_of(code, text_);
    built = true;
    state |= kJudged | (recipe.matches_pattern(text_) ? kMatches : 0);
  }
  // A code that fails the Pattern gets its text replaced by further draws, so only the set can
  // decide whether it is new.
  if (!(state & kMatches)) {
    recipe.replace_unmatched(rng, text_);
    recipe.fix_length(text_);
    return !texts_.insert_text(text_);
  }
  last_state_ = &state;
  // A taken code fails without building or looking up its text.
  if (state & kTaken) {
    // Built only if the retries end here, as the text a rewrite starts from.
    if (!built) unbuilt_ = code;
    return true;
  }
  if (!built) recipe.text_of(code, text_);
  recipe.fix_length(text_);
  if (texts_.insert_text(text_)) return false;
  // The set already held this text from another source, such as a replacement or a Length cut, so
  // the code is marked taken now.
  mark_taken(state);
  return true;
}

void NumberedTexts::build(const ValueRecipe& recipe, uint32_t code) {
  recipe.text_of(code, text_);
  recipe.fix_length(text_);
}

void NumberedTexts::mark_taken(uint8_t& state) {
  if (state & kTaken) return;
  state |= kTaken;
  ++taken_codes_;
}

// The last attempt's text, rewritten in place; true when the rewrite was
// held already.
bool NumberedTexts::rewrite() {
  // n is the number of values given: the held texts plus the rewrites that were counted but not
  // held.
  uint64_t n = texts_.size() + counted_rewrites_;
  if (!counts_rewrites_) return rewrite_text(text_, n, texts_);
  // The rewrite is known to be new, so it is counted instead of inserted.
  append_repeat_suffix(text_, n);
  ++counted_rewrites_;
  return false;
}

UniqueValues::Held UniqueValues::held_for(UniqueStrategy strategy, const ValueRecipe& recipe) {
  switch (strategy) {
    case UniqueStrategy::Keys: break;
    // Keys leaves the switch and gets KeyedValues below.
    case UniqueStrategy::RangeInts: return Held(std::in_place_type<RangeInts>, recipe);
    case UniqueStrategy::UuidPairs: return Held(std::in_place_type<UuidPairs>);
    case UniqueStrategy::DrawnTexts: return Held(std::in_place_type<DrawnTexts>);
    case UniqueStrategy::NumberedTexts: return Held(std::in_place_type<NumberedTexts>, recipe);
  }
  return Held(std::in_place_type<KeyedValues>);
}

void UniqueValues::reserve(uint64_t rows) {
  std::visit([rows](auto& held) { held.reserve(rows); }, held_);
}

bool UniqueValues::next(const ValueRecipe& recipe, SeededRng& rng, JsonValue& cell) {
  return std::visit([&](auto& held) { return held.next(recipe, rng, cell); }, held_);
}

}  // namespace velloran::generator
