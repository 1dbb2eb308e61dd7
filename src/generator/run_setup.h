// What a run derives from its schema before the first row: the order of the
// entities, the constraints that shape values by field, which parent field
// each foreign-key field draws from, and so which columns must outlive the
// entity that made them.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "generator/evaluation.h"
#include "generator/number_values.h"
#include "generator/text_values.h"
#include "schema/field_key.h"
#include "schema/model.h"
#include "schema/numeric_range.h"
#include "pattern/pattern.h"

namespace velloran::generator {

using schema::FieldKey;
using schema::FieldMap;

// A Length constraint's reading together with its text, which messages
// quote.
struct LengthEntry {
  LengthBounds bounds;
  std::string text;
};

// The schema-level constraints that shape generated values, by field. Later
// constraints replace earlier ones on the same key; texts that are no range
// and patterns that do not compile are skipped, leaving any earlier entry.
struct ConstraintIndex {
  FieldMap<schema::DeclaredRange> ranges;  // schema::declared_ranges
  FieldMap<LengthEntry> lengths;
  FieldMap<std::shared_ptr<const text::Pattern>> patterns;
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

struct RunSetup {
  std::vector<std::string> order;
  ConstraintIndex constraints;
  RelationshipIndex relationships;
  // Entity name to the fields of it that some foreign-key field draws from
  // (each once, in byte order): the only values of an entity a
  // later entity ever reads.
  std::unordered_map<std::string, std::vector<std::string>> drawn_from;
};
RunSetup prepare_run(const schema::Schema& schema);

}  // namespace velloran::generator
