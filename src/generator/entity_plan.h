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
#include "generator/evaluation.h"
#include "base/identity_set.h"
#include "base/word_set.h"
#include "generator/run_setup.h"
#include "generator/synthesis.h"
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

// seen_values of one entity: for each unique field (by its position in the
// entity's field order), the identity keys (exactly as distinct as compact
// JSON texts) of the values given so far. Start a fresh one per entity.
struct SeenValues {
  std::vector<IdentitySet> by_field;
  std::string scratch;  // key buffer reused from value to value
  std::string text;     // drawn text reused across uniqueness retries
  // For each unique field with numbered texts (ValueRecipe::text_codes), by
  // text number: what is known of that text (see UniqueTextDraw).
  struct CodeStates {
    std::vector<uint8_t> by_code;
    uint32_t taken = 0;  // codes known to be taken
  };
  std::vector<CodeStates> code_states;
  // For each unique text field whose rewrites are certainly new (see
  // UniqueTextDraw): how many rewrites it gave. They count in the field's
  // number of values seen but are not kept in by_field.
  std::vector<uint64_t> unkept_rewrites;
  // For each unique uuid field: the uuids drawn, by their 128 bits; by_field
  // holds only the field's rewrites (longer texts, so never equal to one).
  std::vector<PairSet> uuids;
  // For each unique field drawing integers from a range: the values given,
  // without identity keys (by_field stays empty for such a field). A range
  // small enough gets one bit per value, set once the value is given; the
  // values outside it (rewrites of repeats), or every value when there is
  // no bitmap, go to `others`. The answers are those by_field would give;
  // what it saves is a key, a hash and a probe of a larger table.
  struct IntValues {
    int64_t lo = 0;
    uint64_t count = 0;  // values in the bitmap's range; 0: no bitmap
    std::vector<uint64_t> bits;
    uint64_t held = 0;  // bits set
    IntSet others;
    uint64_t size() const { return held + others.size(); }
  };
  std::vector<IntValues> int_values;
};

// What evaluation counts in one entity's rows, tallied as they are made.
struct EntityTally {
  uint64_t null_violations = 0;
  uint64_t uniqueness_violations = 0;
  uint64_t constraint_violations = 0;
};

// A repeated value of a unique field after its retries, rewritten by kind
// with n the number of values seen: integers + n + 1 (wrapping), floats and
// integers above int64 as floats + n + 1.0 (null when not finite), texts
// "{s}-{n+1}", anything else unchanged.
JsonValue rewrite_repeated_value(const JsonValue& value, uint64_t n);

// Appends the suffix "-{n+1}" that rewrites a repeated text.
void append_repeat_suffix(std::string& text, uint64_t n);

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
    Text,         // draw_text into the cell's buffer (draw for the first row)
    Candidate,    // draw_candidate_into
    Value,        // draw
    UniqueText,   // UniqueTextDraw
    UniqueInt,    // unique_int
    UniqueValue,  // unique_value
  };
  struct FieldPlan {
    size_t slot = 0;  // member index in the sorted row
    Way way = Way::Value;
    bool nullable = false;
    bool unique = false;
    bool rewrites_are_new = false;  // ValueRecipe::texts_lack_digits
    std::shared_ptr<const DrawnColumn> candidates;  // kept alive here
    std::shared_ptr<const text::Pattern> pattern;  // kept alive here
    ValueRecipe recipe;  // refers to *candidates and *pattern
    std::vector<CellRule> rules;  // the constraints evaluation judges it by
  };
  void tally_value(const FieldPlan& field, const JsonValue& value, bool repeated,
                   EntityTally& tally) const;
  void prepare(SeenValues& seen) const;
  // Sets `repeated` when the final value was already in `seen`.
  JsonValue unique_value(const FieldPlan& field, JsonValue value, SeededRng& rng,
                         IdentitySet& seen, std::string& key, bool& repeated) const;
  // unique_value for a field whose way is UniqueInt.
  int64_t unique_int(const FieldPlan& field, SeededRng& rng, SeenValues::IntValues& seen,
                     bool& repeated) const;

  std::vector<FieldPlan> fields_;  // schema order
  JsonObject empty_row_;
};

}  // namespace velloran::generator
