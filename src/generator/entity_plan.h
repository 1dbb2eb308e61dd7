// EntityPlan: one entity's way of making rows, settled once before its first
// row, and the per-entity state its rows update (SeenValues, EntityTally).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "generator/drawn_column.h"
#include "generator/run_setup.h"
#include "generator/value_recipe.h"
#include "generator/uniqueness.h"
#include "json/json_value.h"
#include "rng/seeded_rng.h"
#include "schema/model.h"

namespace velloran::generator {

// One generated row: an object with a member for every field of its entity
// (nulls included), keys in ascending byte order.
using Row = JsonValue;
using RowList = std::vector<Row>;

// (entity, field) to its column, for the drawn-from fields of the entities
// finished so far. A column is shared by every plan that draws from it.
using DrawnColumns = FieldMap<std::shared_ptr<const DrawnColumn>>;

// seen_values of one entity: what each unique field has given so far (see
// generator/uniqueness.h), one entry per unique field in the entity's field
// order. Start a fresh one per entity.
struct SeenValues {
  std::vector<UniqueValues> unique;
};

// The nulls and repeats evaluation counts in one entity's rows, tallied as
// they are made (the run counts the constraints a cell breaks itself).
struct EntityTally {
  uint64_t null_violations = 0;
  uint64_t uniqueness_violations = 0;
};

// Fields in schema order with their null chance, uniqueness, value recipe
// and slot in the sorted row, and the candidate lists of its foreign-key
// fields.
class EntityPlan {
 public:
  // A foreign-key field takes its candidates from `finished` when its parent
  // entity is there (shared, not copied; an absent parent means no
  // candidates). Fails when a field would have to draw from a range that
  // holds no value, or pad a text beyond kMaxPaddedLength; the message names
  // the entity, the field and the constraint text.
  static Result<EntityPlan> make(const std::string& entity_name,
                                 const schema::OrderedMap<schema::Field>& fields,
                                 const ConstraintIndex& constraints,
                                 const RelationshipIndex& relationships,
                                 const DrawnColumns& finished);

  // Every key of a row, sorted, each value null: the layout every row has.
  const JsonObject& empty_row() const { return empty_row_; }
  // The member index of `field` in every row, if the entity has it.
  std::optional<size_t> slot_of(std::string_view field) const;

  // Overwrites every value of `row`, which must have the layout of
  // empty_row() (a row this plan filled before will do), with the next row.
  // Draws from `rng` and updates `seen`; adds to `tally`, when given, what
  // evaluation will count in the row.
  void fill_row(SeededRng& rng, SeenValues& seen, JsonObject& row,
                EntityTally* tally = nullptr) const;

  // Sizes the sets of `seen` for `rows` rows to come. Optional: rows are
  // the same without it, only made with rehashes of growing sets.
  void reserve(SeenValues& seen, uint64_t rows) const;

 private:
  // How a field's cell gets its value, settled with the plan.
  enum class Way : uint8_t {
    Text,       // draw_text into the cell's buffer (draw for the first row)
    Candidate,  // draw_candidate_into
    Value,      // draw
    Unique,     // UniqueValues::next, by the strategy chosen for the field
  };
  struct FieldPlan {
    size_t slot = 0;  // member index in the sorted row
    Way way = Way::Value;
    bool nullable = false;
    UniqueStrategy strategy = UniqueStrategy::Keys;  // when way is Unique
    size_t unique_index = 0;  // its entry in SeenValues::unique, when Unique
    std::shared_ptr<const DrawnColumn> candidates;  // kept alive here
    std::shared_ptr<const text::Pattern> pattern;  // kept alive here
    ValueRecipe recipe;  // refers to *candidates and *pattern
  };
  void tally_value(const FieldPlan& field, const JsonValue& value, bool repeated,
                   EntityTally& tally) const;
  void prepare(SeenValues& seen) const;

  std::vector<FieldPlan> fields_;  // schema order
  size_t unique_fields_ = 0;
  JsonObject empty_row_;
};

}  // namespace velloran::generator
