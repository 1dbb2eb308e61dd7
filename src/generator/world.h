// World generation: num_records rows for every entity of a schema, parents
// before children, from one SeededRng.
//
// A run, as WorldGenerator::generate makes it:
//   1. schema.validate_joined(); on failure, that Error and nothing else.
//   2. SeededRng rng(seed); RunSetup setup = prepare_run(schema).
//   3. For each name in setup.order: reserve_rows for num_records; if
//      num_records > 0, EntityPlan::make(name, fields, setup.constraints,
//      setup.relationships, finished) (an Error ends the run), then
//      plan.make_row(rng, seen) num_records times with one fresh SeenValues;
//      then the entity's rows join `finished`.
// Nothing else may draw from `rng`. Any driver that keeps to these steps
// gets the rows of generate, row for row; streaming does, keeping in
// `finished` only the entities that are some relationship's from_entity
// (no other entity is ever looked up there).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "generator/evaluation.h"
#include "generator/identity_set.h"
#include "generator/synthesis.h"
#include "json/json_value.h"
#include "rng/seeded_rng.h"
#include "schema/model.h"

namespace velloran::generator {

// One generated row: an object with a member for every field of its entity
// (nulls included), keys in ascending byte order.
using Row = JsonValue;
using RowList = std::vector<Row>;
// Entity name to its rows; during a run, the entities finished so far.
using EntityRows = std::unordered_map<std::string, RowList>;

struct GenerationTally;

struct GeneratedWorld {
  EntityRows entities;  // every schema entity; iteration order unspecified
  // The names of `entities` in the order they were made, every entity after
  // the ones it draws foreign keys from: the order a database loading the
  // tables one by one with foreign keys enforced needs.
  std::vector<std::string> order;
  uint64_t seed = 0;
  uint64_t record_count = 0;  // rows over all entities
  uint64_t generation_time_ms = 0;
  // Set by WorldGenerator::generate: the report evaluation would give these
  // rows, counted while they were made, so that evaluating them needs no
  // second pass. Whoever changes `entities` afterwards must reset it.
  std::shared_ptr<const GenerationTally> tally;
};

// (entity name, field name) as written.
struct FieldKey {
  std::string entity;
  std::string field;
  friend bool operator==(const FieldKey&, const FieldKey&) = default;
};
struct FieldKeyHash {
  size_t operator()(const FieldKey& key) const;
};
template <class V>
using FieldMap = std::unordered_map<FieldKey, V, FieldKeyHash>;

// A constraint's reading together with its text, which messages quote.
struct RangeEntry {
  NumericRange bounds;
  std::string text;
};
struct LengthEntry {
  LengthBounds bounds;
  std::string text;
};

// The schema-level constraints that shape generated values, by field. Later
// constraints replace earlier ones on the same key; texts that are no range
// and patterns that do not compile are skipped, leaving any earlier entry.
struct ConstraintIndex {
  FieldMap<RangeEntry> ranges;
  FieldMap<LengthEntry> lengths;
  FieldMap<std::shared_ptr<const re2::RE2>> patterns;
  // Every Range, Length and Pattern constraint on the field, as evaluation
  // judges its cells: earlier ones are not replaced, none is skipped.
  FieldMap<std::vector<CellRule>> rules;
};

// Child field (to_entity, to_field) to the parent field (from_entity,
// from_field) whose values it takes; the last relationship for a key wins.
struct RelationshipIndex {
  FieldMap<FieldKey> parents;
};

// Every entity once: Kahn's order over the relationships between distinct
// existing entities (first-in first-out, schema order for ties), then, in
// schema order, the entities left over by cycles.
std::vector<std::string> topological_order(const schema::Schema& schema);

ConstraintIndex index_constraints(const std::vector<schema::Constraint>& constraints);
RelationshipIndex index_relationships(const std::vector<schema::Relationship>& relationships);

// What a run derives from the schema before its first row.
struct RunSetup {
  std::vector<std::string> order;
  ConstraintIndex constraints;
  RelationshipIndex relationships;
};
RunSetup prepare_run(const schema::Schema& schema);

// seen_values of one entity: for each unique field (by its position in the
// entity's field order), the identity keys (exactly as distinct as compact
// JSON texts) of the values given so far. Start a fresh one per entity.
struct SeenValues {
  std::vector<IdentitySet> by_field;
  std::string scratch;  // key buffer reused from value to value
  std::string text;     // drawn text reused across uniqueness retries
  // For each unique field with numbered texts (ValueRecipe::text_codes), by
  // text number: what is known of that text. Sets only grow, so a text once
  // found taken stays taken and needs no look-up again; once every text is,
  // each attempt is known to fail before it is drawn.
  struct CodeStates {
    std::vector<uint8_t> by_code;
    uint32_t taken = 0;  // codes known to be taken
  };
  std::vector<CodeStates> code_states;
};

// What evaluation counts in one entity's rows, tallied as they are made.
struct EntityTally {
  uint64_t null_violations = 0;
  uint64_t uniqueness_violations = 0;
  uint64_t constraint_violations = 0;
};

// The report of evaluate_world(schema, world) for a world just made by
// generate from `schema` with `rows_per_entity` rows per entity.
struct GenerationTally {
  schema::Schema schema;
  uint64_t rows_per_entity = 0;
  QualityReport report;
};

// A repeated value of a unique field after its retries, rewritten by kind
// with n the number of values seen: integers + n + 1 (wrapping), floats and
// integers above int64 as floats + n + 1.0 (null when not finite), texts
// "{s}-{n+1}", anything else unchanged.
JsonValue rewrite_repeated_value(const JsonValue& value, uint64_t n);

// One entity's way of making rows, settled once: fields in schema order with
// their null chance, uniqueness, value recipe and slot in the sorted row,
// and the candidate lists of its foreign-key fields.
class EntityPlan {
 public:
  // Candidate lists are copied from `finished` now; it is not read later.
  // Fails when a field would have to draw from a range that holds no value,
  // or pad a text beyond kMaxPaddedLength; the message names the entity, the
  // field and the constraint text.
  static Result<EntityPlan> make(const std::string& entity_name,
                                 const schema::OrderedMap<schema::Field>& fields,
                                 const ConstraintIndex& constraints,
                                 const RelationshipIndex& relationships,
                                 const EntityRows& finished);

  // The next row. Draws from `rng` and updates `seen`; adds to `tally`, when
  // given, what evaluation will count in the row.
  Row make_row(SeededRng& rng, SeenValues& seen, EntityTally* tally = nullptr) const;

  // Sizes the sets of `seen` for `rows` rows to come. Optional: rows are
  // the same without it, only made with rehashes of growing sets.
  void reserve(SeenValues& seen, uint64_t rows) const;

 private:
  struct FieldPlan {
    size_t slot = 0;  // member index in the sorted row
    bool nullable = false;
    bool unique = false;
    std::shared_ptr<const std::vector<JsonValue>> candidates;  // owned here
    std::shared_ptr<const re2::RE2> pattern;                   // owned here
    ValueRecipe recipe;  // refers to *candidates and *pattern
    std::vector<CellRule> rules;  // the constraints evaluation judges it by
  };
  void tally_value(const FieldPlan& field, const JsonValue& value, bool repeated,
                   EntityTally& tally) const;
  void prepare(SeenValues& seen) const;
  // Both set `repeated` when the final value was already in `seen`.
  JsonValue unique_value(const FieldPlan& field, JsonValue value, SeededRng& rng,
                         IdentitySet& seen, std::string& key, bool& repeated) const;
  JsonValue unique_text(const FieldPlan& field, SeededRng& rng, IdentitySet& seen,
                        SeenValues& scratch, SeenValues::CodeStates* states,
                        bool& repeated) const;

  std::vector<FieldPlan> fields_;  // schema order
  JsonObject empty_row_;           // every key, sorted, values null
};

// One row by the plan of the moment: builds an EntityPlan from `finished`
// and makes one row. Same rows as a plan kept for the whole entity, but it
// copies the candidate lists on every call; drivers should keep the plan.
Result<Row> generate_row(SeededRng& rng, const std::string& entity_name,
                         const schema::OrderedMap<schema::Field>& fields,
                         const ConstraintIndex& constraints,
                         const RelationshipIndex& relationships, const EntityRows& finished,
                         SeenValues& seen);

// Reserves room for `count` rows, or explains why it cannot be had
// ("cannot hold {count} rows for entity {entity}"). Only std::bad_alloc from
// elsewhere may still escape a run.
Status reserve_rows(RowList& rows, uint64_t count, std::string_view entity);

// Whole milliseconds since `start_ns` on the monotonic clock (0 if the clock
// reads earlier), and that clock's reading in nanoseconds.
int64_t monotonic_now_ns();
uint64_t elapsed_ms_since(int64_t start_ns);

class WorldGenerator {
 public:
  explicit WorldGenerator(schema::Schema schema) : schema_(std::move(schema)) {}

  // num_records rows for every entity from `seed`: the schema's validation
  // messages joined with "; " before anything is drawn, or the world. Also
  // fails, naming entity and field, when a field cannot draw a value (see
  // EntityPlan::make) or the rows cannot be held (see reserve_rows).
  Result<GeneratedWorld> generate(uint64_t num_records, uint64_t seed) const;

  // evaluate_world against this generator's schema. For a world that
  // carries the tally of generate from an equal schema, with every entity's
  // rows and no other entity, that tally's report (the same counts).
  QualityReport evaluate(const GeneratedWorld& world) const;

  const schema::Schema& schema() const { return schema_; }

 private:
  schema::Schema schema_;
};

}  // namespace velloran::generator
