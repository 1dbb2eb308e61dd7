#include "generator/entity_plan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace velloran::generator {

JsonValue rewrite_repeated_value(const JsonValue& value, uint64_t n) {
  using Kind = JsonValue::Kind;
  auto as_float = [](double d) { return std::isfinite(d) ? JsonValue::real(d) : JsonValue::null(); };
  switch (value.kind()) {
    case Kind::Int:
      return JsonValue::integer(static_cast<int64_t>(static_cast<uint64_t>(value.as_int()) + n + 1));
    case Kind::UInt:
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
  auto end = std::to_chars(digits, digits + sizeof digits, n + 1).ptr;
  text.push_back('-');
  text.append(digits, end);
}

namespace {

template <class V>
const V* find_entry(const FieldMap<V>& map, const FieldKey& key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// The parent field's column, when the parent entity is finished.
std::shared_ptr<const DrawnColumn> candidates_for(const FieldKey& key,
                                                  const RelationshipIndex& relationships,
                                                  const DrawnColumns& finished) {
  const FieldKey* parent = find_entry(relationships.parents, key);
  if (parent == nullptr) return nullptr;
  const std::shared_ptr<const DrawnColumn>* column = find_entry(finished, *parent);
  return column == nullptr ? nullptr : *column;
}

Error limit_error(ValueRecipe::Limit limit, const FieldKey& key, const ConstraintIndex& index) {
  if (limit == ValueRecipe::Limit::LengthTooLong) {
    return Error{"cannot pad " + key.entity + "." + key.field + " to the length " +
                 find_entry(index.lengths, key)->text + ": texts are limited to " +
                 std::to_string(kMaxPaddedLength) + " bytes"};
  }
  return Error{"cannot draw a value for " + key.entity + "." + key.field + " from the range " +
               find_entry(index.ranges, key)->text};
}

bool key_less(const JsonMember& m, std::string_view k) { return m.key < k; }

// One value of a unique text field: the same draws and the same result as
// EntityPlan::unique_value, which would draw each text as a new value. What
// it saves: every retry is drawn into one reused buffer, and a numbered text
// (ValueRecipe::text_codes) already known to be taken, or to fail the
// Pattern, is decided by its number without being built or looked up. The
// final text, rewritten in that buffer when it must be, is copied into the
// row's cell.
//
// What is known of a numbered text lives in three bits per code, which only
// ever get set (the set of seen values only grows):
//   kJudged   the text was built once and the Pattern tried on it;
//   kMatches  (with kJudged) the Pattern holds, so the text is used as built;
//             without it every attempt drawing this code replaces the text
//             by further draws, so nothing is known of the result;
//   kTaken    the text is in the set: an attempt drawing it fails at once.
// When every code is kTaken, all 1 + kUniqueRetries attempts fail whatever
// they draw, and only the last one's text is needed.
//
// A rewrite "{s}-{n+1}" of a field whose drawn texts never hold an ASCII
// digit (ValueRecipe::texts_lack_digits) is certainly new, so it is counted
// instead of kept: no drawn text ends in a digit as every rewrite does, and
// two rewrites differ in the digits after their last '-' (s holds none),
// which are n + 1 with n the number of values seen, one more after each
// rewrite. Only the numbers of values stay as they would be.
class UniqueTextDraw {
 public:
  UniqueTextDraw(const ValueRecipe& recipe, SeededRng& rng, IdentitySet& seen,
                 SeenValues& scratch, SeenValues::CodeStates* states, uint64_t* unkept,
                 PairSet* uuids)
      : recipe_(recipe), rng_(rng), seen_(seen), text_(scratch.text), key_(scratch.scratch),
        states_(states), unkept_(unkept), uuids_(uuids) {}

  // Stores the value in `cell` (reusing its text buffer when it holds one),
  // and whether it was in the set already (a rewrite that was itself taken).
  void run(JsonValue& cell, bool& repeated) {
    if (states_ != nullptr && states_->taken == states_->by_code.size()) {
      last_of_doomed_attempts(repeated);
    } else {
      bool taken = attempt();
      for (int retry = 0; retry < kUniqueRetries && taken; ++retry) taken = attempt();
      if (taken) {
        if (unbuilt_ != kNoCode) build(unbuilt_);
        rewrite(repeated);
      } else {
        repeated = false;
        if (state_ != nullptr) mark_taken(*state_);
      }
    }
    if (cell.kind() == JsonValue::Kind::String) {
      cell.as_string().assign(text_);
    } else {
      cell = JsonValue::string(text_);
    }
  }

 private:
  enum : uint8_t { kTaken = 1, kJudged = 2, kMatches = 4 };
  static constexpr uint32_t kNoCode = UINT32_MAX;

  void last_of_doomed_attempts(bool& repeated) {
    recipe_.skip_codes(rng_, kUniqueRetries);
    build(recipe_.draw_code(rng_));
    rewrite(repeated);
  }

  // One draw; true when its text is taken. Asks by inserting, as
  // unique_value does: the attempt that ends the retries has put its text in
  // the set already.
  bool attempt() {
    state_ = nullptr;
    unbuilt_ = kNoCode;
    if (uuids_ != nullptr) return !uuids_->insert(recipe_.draw_uuid_text(rng_, text_));
    if (states_ == nullptr) {
      recipe_.draw_text(rng_, text_);
      return !insert_text();
    }
    uint32_t code = recipe_.draw_code(rng_);
    uint8_t& st = states_->by_code[code];
    bool built = false;
    if (!(st & kJudged)) {
      recipe_.text_of(code, text_);
      built = true;
      st |= kJudged | (recipe_.matches_pattern(text_) ? kMatches : 0);
    }
    if (!(st & kMatches)) {
      recipe_.replace_unmatched(rng_, text_);
      recipe_.fix_length(text_);
      return !insert_text();
    }
    state_ = &st;
    if (st & kTaken) {
      // Built only if the loop ends here, as the text a rewrite starts from.
      if (!built) unbuilt_ = code;
      return true;
    }
    if (!built) recipe_.text_of(code, text_);
    recipe_.fix_length(text_);
    if (insert_text()) return false;
    mark_taken(st);
    return true;
  }

  void build(uint32_t code) {
    recipe_.text_of(code, text_);
    recipe_.fix_length(text_);
  }

  // False when the text was present already.
  bool insert_text() {
    key_.clear();
    append_text_identity_key(text_, key_);
    return seen_.insert(key_);
  }

  void mark_taken(uint8_t& st) {
    if (st & kTaken) return;
    st |= kTaken;
    ++states_->taken;
  }

  // After the last attempt failed: the text of that attempt, rewritten in
  // place as rewrite_repeated_value rewrites a text.
  void rewrite(bool& repeated) {
    append_repeat_suffix(text_, values_seen());
    if (unkept_ != nullptr) {
      ++*unkept_;
      repeated = false;
      return;
    }
    repeated = !insert_text();
  }

  uint64_t values_seen() const {
    return seen_.size() + (unkept_ ? *unkept_ : 0) + (uuids_ ? uuids_->size() : 0);
  }

  const ValueRecipe& recipe_;
  SeededRng& rng_;
  IdentitySet& seen_;
  std::string& text_;
  std::string& key_;
  SeenValues::CodeStates* states_;  // null: texts are not numbered
  uint8_t* state_ = nullptr;        // of the last attempt's text, when numbered
  uint32_t unbuilt_ = kNoCode;      // code whose text `text_` does not hold yet
  uint64_t* unkept_;                // null: rewrites are kept in seen_
  PairSet* uuids_;                  // null: drawn texts are kept in seen_
};

}  // namespace

Result<EntityPlan> EntityPlan::make(const std::string& entity_name,
                                    const schema::OrderedMap<schema::Field>& fields,
                                    const ConstraintIndex& constraints,
                                    const RelationshipIndex& relationships,
                                    const DrawnColumns& finished) {
  EntityPlan plan;
  std::vector<std::string> keys;
  keys.reserve(fields.size());
  for (const auto& [name, field] : fields) keys.push_back(name);
  std::sort(keys.begin(), keys.end());
  plan.empty_row_.reserve(keys.size());
  for (std::string& key : keys) plan.empty_row_.push_back(JsonMember{std::move(key), JsonValue()});

  plan.fields_.reserve(fields.size());
  for (const auto& [name, field] : fields) {
    FieldKey key{entity_name, name};
    auto candidates = candidates_for(key, relationships, finished);
    auto pattern_entry = find_entry(constraints.patterns, key);
    std::shared_ptr<const text::Pattern> pattern = pattern_entry ? *pattern_entry : nullptr;
    std::optional<NumericRange> range;
    if (auto r = find_entry(constraints.ranges, key)) range = r->bounds;
    std::optional<LengthBounds> length;
    if (auto l = find_entry(constraints.lengths, key)) length = l->bounds;
    std::vector<CellRule> rules;
    if (auto r = find_entry(constraints.rules, key)) rules = *r;

    ValueRecipe recipe(field, range, length, pattern.get(), candidates.get());
    if (recipe.limit() != ValueRecipe::Limit::None)
      return limit_error(recipe.limit(), key, constraints);
    size_t slot = *plan.slot_of(name);
    const Way way = [&recipe, unique = field.unique] {
      if (unique) {
        if (recipe.draws_text()) return Way::UniqueText;
        return recipe.int_range() ? Way::UniqueInt : Way::UniqueValue;
      }
      if (recipe.draws_text()) return Way::Text;
      return recipe.draws_candidate() ? Way::Candidate : Way::Value;
    }();
    bool rewrites_are_new = way == Way::UniqueText && recipe.texts_lack_digits();
    plan.fields_.push_back(FieldPlan{slot, way, field.nullable, field.unique, rewrites_are_new,
                                     std::move(candidates), std::move(pattern), std::move(recipe),
                                     std::move(rules)});
  }
  return plan;
}

std::optional<size_t> EntityPlan::slot_of(std::string_view field) const {
  auto it = std::lower_bound(empty_row_.begin(), empty_row_.end(), field, key_less);
  if (it == empty_row_.end() || it->key != field) return std::nullopt;
  return static_cast<size_t>(it - empty_row_.begin());
}

JsonValue EntityPlan::unique_value(const FieldPlan& field, JsonValue value, SeededRng& rng,
                                   IdentitySet& seen, std::string& key, bool& repeated) const {
  auto key_of = [&key](const JsonValue& v) -> std::string_view {
    key.clear();
    append_identity_key(v, key);
    return key;
  };
  // Asking by inserting: a value found new is in the set at once, and one
  // found taken leaves the set (and the n of a rewrite) as it was.
  bool taken = !seen.insert(key_of(value));
  for (int retry = 0; retry < kUniqueRetries && taken; ++retry) {
    value = field.recipe.draw(rng);
    taken = !seen.insert(key_of(value));
  }
  repeated = false;
  if (taken) {
    value = rewrite_repeated_value(value, seen.size());
    repeated = !seen.insert(key_of(value));
  }
  return value;
}

int64_t EntityPlan::unique_int(const FieldPlan& field, SeededRng& rng,
                               SeenValues::IntValues& seen, bool& repeated) const {
  auto insert = [&seen](int64_t v) {
    uint64_t at = static_cast<uint64_t>(v) - static_cast<uint64_t>(seen.lo);
    if (at >= seen.count) return seen.others.insert(static_cast<uint64_t>(v));
    uint64_t& word = seen.bits[at >> 6];
    uint64_t bit = uint64_t{1} << (at & 63);
    if (word & bit) return false;
    word |= bit;
    ++seen.held;
    return true;
  };
  int64_t value = field.recipe.draw_int(rng);
  bool taken = !insert(value);
  for (int retry = 0; retry < kUniqueRetries && taken; ++retry) {
    value = field.recipe.draw_int(rng);
    taken = !insert(value);
  }
  repeated = false;
  if (taken) {
    // rewrite_repeated_value's rule for an integer.
    value = static_cast<int64_t>(static_cast<uint64_t>(value) + seen.size() + 1);
    repeated = !insert(value);
  }
  return value;
}

void EntityPlan::reserve(SeenValues& seen, uint64_t rows) const {
  // A bitmap costs no more memory than a set would for these rows.
  constexpr uint64_t kMaxBits = uint64_t{1} << 24;
  constexpr uint64_t kBitsPerRow = 256;
  prepare(seen);
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (!fields_[i].unique) continue;
    SeenValues::IntValues& ints = seen.int_values[i];
    if (fields_[i].recipe.draws_uuids()) {
      seen.uuids[i].reserve(rows);
      continue;
    }
    if (fields_[i].way != Way::UniqueInt) {
      seen.by_field[i].reserve(rows);
      continue;
    }
    auto range = fields_[i].recipe.int_range();
    if (ints.count == 0 && ints.size() == 0 && range->second <= kMaxBits &&
        range->second <= std::max<uint64_t>(rows, 256) * kBitsPerRow) {
      ints.lo = range->first;
      ints.count = range->second;
      ints.bits.assign((range->second + 63) / 64, 0);
      continue;
    }
    if (ints.count == 0) ints.others.reserve(rows);
  }
}

void EntityPlan::prepare(SeenValues& seen) const {
  // Numbered texts beyond this are looked up one by one instead.
  constexpr uint32_t kMaxCodes = uint32_t{1} << 17;
  if (seen.by_field.size() >= fields_.size()) return;
  seen.by_field.resize(fields_.size());
  seen.code_states.resize(fields_.size());
  seen.int_values.resize(fields_.size());
  seen.unkept_rewrites.resize(fields_.size());
  seen.uuids.resize(fields_.size());
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (!fields_[i].unique) continue;
    uint32_t codes = fields_[i].recipe.text_codes();
    if (codes > 0 && codes <= kMaxCodes) seen.code_states[i].by_code.assign(codes, 0);
  }
}

// Evaluation's view of one cell: a null counts only in a field that is not
// nullable; a non-null value counts as a repeat when generation found its
// key taken (a null's key never equals a non-null value's, so the nulls
// generation tracks and evaluation skips change no other answer) and once
// per constraint it breaks.
inline void EntityPlan::tally_value(const FieldPlan& field, const JsonValue& value, bool repeated,
                             EntityTally& tally) const {
  if (value.is_null()) {
    tally.null_violations += !field.nullable;
    return;
  }
  tally.uniqueness_violations += repeated;
  for (const CellRule& rule : field.rules)
    tally.constraint_violations += rule.violated_by(value).value_or(false);
}

void EntityPlan::fill_row(SeededRng& rng, SeenValues& seen, JsonObject& row,
                          EntityTally* tally) const {
  prepare(seen);
  for (size_t i = 0; i < fields_.size(); ++i) {
    const FieldPlan& field = fields_[i];
    JsonValue& cell = row[field.slot].value;
    // A null from the null chance is final: no value, no uniqueness.
    if (field.nullable && rng.chance(kNullChance)) {
      cell = JsonValue();
      continue;
    }
    bool repeated = false;
    switch (field.way) {
      case Way::Text:
        // The same text draw(rng) would make, drawn into the previous row's
        // buffer instead of a new one.
        if (cell.kind() == JsonValue::Kind::String) {
          field.recipe.draw_text(rng, cell.as_string());
        } else {
          cell = field.recipe.draw(rng);
        }
        break;
      case Way::Candidate: field.recipe.draw_candidate_into(rng, cell); break;
      case Way::Value: cell = field.recipe.draw(rng); break;
      case Way::UniqueText: {
        SeenValues::CodeStates& states = seen.code_states[i];
        UniqueTextDraw draw(field.recipe, rng, seen.by_field[i], seen,
                            states.by_code.empty() ? nullptr : &states,
                            field.rewrites_are_new ? &seen.unkept_rewrites[i] : nullptr,
                            field.recipe.draws_uuids() ? &seen.uuids[i] : nullptr);
        draw.run(cell, repeated);
        break;
      }
      case Way::UniqueInt:
        cell = JsonValue::integer(unique_int(field, rng, seen.int_values[i], repeated));
        break;
      case Way::UniqueValue:
        cell = unique_value(field, field.recipe.draw(rng), rng, seen.by_field[i], seen.scratch,
                            repeated);
        break;
    }
    if (tally) tally_value(field, cell, repeated, *tally);
  }
}

}  // namespace velloran::generator
