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
#include "generator/synthesis.h"
#include "schema/model.h"

namespace velloran::generator {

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
