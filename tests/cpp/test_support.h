// Helpers shared by the engine tests: schema building, and one-call forms
// of engine operations that production code only uses in parts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "generator/value_recipe.h"
#include "json/json_value.h"
#include "rng/seeded_rng.h"
#include "schema/model.h"
#include "pattern/pattern.h"

namespace velloran {

// The identity key of `value` in a string of its own.
inline std::string identity_key(const JsonValue& value) {
  std::string key;
  append_identity_key(value, key);
  return key;
}

namespace generator {

// One value by a recipe made for it alone. `candidates` may be null (no
// relationship) or empty (the parent has no rows); both fall through to the
// value by type.
inline JsonValue value_of(SeededRng& rng, const schema::Field& field,
                          const std::optional<NumericRange>& range = std::nullopt,
                          const std::optional<LengthBounds>& length = std::nullopt,
                          const text::Pattern* pattern = nullptr,
                          const std::vector<JsonValue>* candidates = nullptr) {
  DrawnColumn column;
  if (candidates != nullptr) column = DrawnColumn::of(*candidates);
  return ValueRecipe(field, range, length, pattern, &column).draw(rng);
}

// The text a String field named `field_name` gets without constraints.
inline std::string generate_string_value(SeededRng& rng, std::string_view field_name) {
  return generate_text(rng, text_rule_for(field_name));
}

}  // namespace generator

namespace test {

inline schema::Field field(std::string name, schema::FieldType type, bool nullable = false,
                           bool unique = false, std::vector<std::string> constraints = {}) {
  return schema::Field{std::move(name), std::move(type), nullable, unique, std::move(constraints)};
}
inline schema::Field field(std::string name, schema::FieldType::Kind kind, bool nullable = false,
                           bool unique = false) {
  return field(std::move(name), schema::FieldType::of(kind), nullable, unique);
}

// Adds `entity` with `fields` in order; a field the schema refuses fails
// the test.
inline void add_entity(schema::Schema& s, const std::string& entity,
                       std::vector<schema::Field> fields) {
  s.add_entity(entity);
  for (auto& f : fields) EXPECT_TRUE(s.add_field(entity, std::move(f)).ok()) << entity;
}

inline void relate(schema::Schema& s, const std::string& from, const std::string& from_field,
                   const std::string& to, const std::string& to_field,
                   schema::Cardinality cardinality = schema::Cardinality::OneToMany) {
  s.relationships.push_back(schema::Relationship{from, to, from_field, to_field, cardinality});
}

inline void constrain(schema::Schema& s, schema::ConstraintType type, const std::string& entity,
                      std::optional<std::string> field, const std::string& value) {
  s.constraints.push_back(schema::Constraint{type, entity, std::move(field), value});
}

}  // namespace test
}  // namespace velloran
