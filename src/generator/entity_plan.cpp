/*
 * Builds each entity's row recipe once and then fills rows with it. make sorts the field names
 * into the empty row, resolves each field's parent column, constraints and recipe, and picks a
 * Way, in schema order. fill_row walks that order, so the order of the random draws is fixed by
 * the schema. A SeenValues is set up lazily by prepare on first use and must stay with one plan,
 * because its entries are indexed by each field's unique_index.
 */
#include "generator/entity_plan.h"

#include <algorithm>

namespace velloran::generator {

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
  // The map is keyed by the child field. A field with no parent, or whose parent entity is not
  // finished yet, gets no column.
  const FieldKey* parent = find_entry(relationships.parents, key);
  if (parent == nullptr) return nullptr;
  const std::shared_ptr<const DrawnColumn>* column = find_entry(finished, *parent);
  return column == nullptr ? nullptr : *column;
}

// LengthTooLong quotes the field's length entry. Any other limit quotes its range entry, so the
// field is expected to have that entry in the index.
Error limit_error(ValueRecipe::Limit limit, const FieldKey& key, const ConstraintIndex& index) {
  if (limit == ValueRecipe::Limit::LengthTooLong) {
    return Error{"cannot pad " + key.entity + "." + key.field + " to the length " +
                 find_entry(index.lengths, key)->text + ": texts are limited to " +
                 std::to_string(kMaxPaddedLength) + " bytes"};
  }
  return Error{"cannot draw a value for " + key.entity + "." + key.field + " from the range " +
               find_entry(index.ranges, key)->text};
}

// Ordering for lower_bound over members sorted by key.
bool key_less(const JsonMember& m, std::string_view k) { return m.key < k; }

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
  // Sorted names give every row the same member order, which lets slot_of binary-search it and
  // lets each field keep a fixed slot.
  std::sort(keys.begin(), keys.end());
  plan.empty_row_.reserve(keys.size());
  for (std::string& key : keys) plan.empty_row_.push_back(JsonMember{std::move(key), JsonValue()});

  plan.fields_.reserve(fields.size());
  // Schema order, not slot order: fill_row draws in this order, so reordering fields changes every
  // generated row.
  for (const auto& [name, field] : fields) {
    FieldKey key{entity_name, name};
    auto candidates = candidates_for(key, relationships, finished);
    auto pattern_entry = find_entry(constraints.patterns, key);
    std::shared_ptr<const text::Pattern> pattern = pattern_entry ? *pattern_entry : nullptr;
    std::optional<NumericRange> range;
    if (auto r = find_entry(constraints.ranges, key)) range = r->bounds;
    std::optional<LengthBounds> length;
    if (auto l = find_entry(constraints.lengths, key)) length = l->bounds;

    ValueRecipe recipe(field, range, length, pattern.get(), candidates.get());
    if (recipe.limit() != ValueRecipe::Limit::None)
      return limit_error(recipe.limit(), key, constraints);
    // name is one of the sorted keys, so slot_of always finds it.
    size_t slot = *plan.slot_of(name);
    // Unique outranks everything else. A unique text field takes Unique, not Text. A field that is
    // neither text nor candidate takes Value.
    const Way way = [&recipe, unique = field.unique] {
      if (unique) return Way::Unique;
      if (recipe.draws_text()) return Way::Text;
      return recipe.draws_candidate() ? Way::Candidate : Way::Value;
    }();
    UniqueStrategy strategy = unique_strategy_for(recipe);
    // unique_index is the count of unique fields before this one. For example, with fields a
    // (unique), b, c (unique), c gets index 1.
    plan.fields_.push_back(FieldPlan{slot, way, field.nullable, strategy, plan.unique_fields_,
                                     std::move(candidates), std::move(pattern), std::move(recipe)});
    // A bool adds 0 or 1.
    plan.unique_fields_ += field.unique;
  }
  return plan;
}

// Returns nullopt when the name is absent, since lower_bound then lands on another key or the end.
std::optional<size_t> EntityPlan::slot_of(std::string_view field) const {
  auto it = std::lower_bound(empty_row_.begin(), empty_row_.end(), field, key_less);
  if (it == empty_row_.end() || it->key != field) return std::nullopt;
  return static_cast<size_t>(it - empty_row_.begin());
}

void EntityPlan::reserve(SeenValues& seen, uint64_t rows) const {
  // prepare first, so the entries whose sets are sized exist.
  prepare(seen);
  for (UniqueValues& values : seen.unique) values.reserve(rows);
}

void EntityPlan::prepare(SeenValues& seen) const {
  // An already-filled seen is left as it is. Entries are built in schema order, matching each
  // FieldPlan's unique_index.
  if (!seen.unique.empty() || unique_fields_ == 0) return;
  seen.unique.reserve(unique_fields_);
  for (const FieldPlan& field : fields_)
    if (field.way == Way::Unique) seen.unique.emplace_back(field.strategy, field.recipe);
}

// Evaluation's view of one cell: a null counts only in a field that is not
// nullable; a non-null value counts as a repeat when generation found its
// key taken (a null's key never equals a non-null value's, so the nulls
// generation tracks and evaluation skips change no other answer). The
// constraints a cell breaks are counted by the run, batch by batch.
inline void EntityPlan::tally_value(const FieldPlan& field, const JsonValue& value, bool repeated,
                             EntityTally& tally) const {
  if (value.is_null()) {
    tally.null_violations += !field.nullable;
    return;
  }
  tally.uniqueness_violations += repeated;
}

void EntityPlan::fill_row(SeededRng& rng, SeenValues& seen, JsonObject& row,
                          EntityTally* tally) const {
  // Builds the unique entries before the first row, so seen.unique[unique_index] is valid below.
  prepare(seen);
  for (size_t i = 0; i < fields_.size(); ++i) {
    const FieldPlan& field = fields_[i];
    // No key check: row must have empty_row()'s layout, or cells land in the wrong members.
    JsonValue& cell = row[field.slot].value;
    // A null from the null chance is final: no value, no uniqueness.
    if (field.nullable && rng.chance(kNullChance)) {
      // The && short-circuits, so only nullable fields spend a draw on the chance. Changing
      // nullable therefore shifts every later draw.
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
      case Way::Unique:
        // next fills the cell and reports whether its key was already taken. That report is the
        // repeat evaluation counts.
        repeated = seen.unique[field.unique_index].next(field.recipe, rng, cell);
        break;
    }
    // Tallied after the cell is final, so nulls and repeats match what evaluate_world would find.
    if (tally) tally_value(field, cell, repeated, *tally);
  }
}

}  // namespace velloran::generator
