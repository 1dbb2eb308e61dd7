// The schema model: entities with typed fields, relationships between
// entities and schema-level constraints. Texts are UTF-8 and compared byte for
// byte. The model checks almost nothing while it is built; validate() checks
// that relationships name existing entities and fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "schema/ordered_map.h"

namespace velloran::schema {

struct FieldType {
  enum class Kind : uint8_t { String, Int, Float, Boolean, DateTime, Uuid, Enum, Json };
  Kind kind = Kind::String;
  std::vector<std::string> enum_values;  // only for Enum, in declared order

  static FieldType of(Kind k) { return FieldType{k, {}}; }
  static FieldType enumeration(std::vector<std::string> values) {
    return FieldType{Kind::Enum, std::move(values)};
  }
  friend bool operator==(const FieldType&, const FieldType&) = default;
};

// The variant name the exports write: "String", "Int", ... "Enum", "Json".
const char* field_type_name(FieldType::Kind kind);

enum class Cardinality : uint8_t { OneToOne, OneToMany, ManyToMany };
const char* cardinality_name(Cardinality c);  // "OneToOne", ...

enum class ConstraintType : uint8_t { Range, Length, Pattern, Custom };
const char* constraint_type_name(ConstraintType t);  // "Range", ...

struct Field {
  std::string name;
  FieldType field_type;
  bool nullable = false;
  bool unique = false;
  std::vector<std::string> constraints;  // free-form, never interpreted

  Field clone() const { return *this; }
  friend bool operator==(const Field&, const Field&) = default;
};

struct Entity {
  std::string name;
  OrderedMap<Field> fields;
  std::optional<std::string> primary_key;  // stored and exported only

  Entity clone() const { return *this; }
  friend bool operator==(const Entity&, const Entity&) = default;
};

struct Relationship {
  std::string from_entity;  // parent
  std::string to_entity;    // child
  std::string from_field;   // parent's field whose values the child takes
  std::string to_field;     // child's field that takes them
  Cardinality cardinality = Cardinality::OneToOne;
  friend bool operator==(const Relationship&, const Relationship&) = default;
};

struct Constraint {
  ConstraintType constraint_type = ConstraintType::Custom;
  std::string entity;
  std::optional<std::string> field;
  std::string value;  // a numeric range text, a pattern or free text
  friend bool operator==(const Constraint&, const Constraint&) = default;
};

struct Schema {
  OrderedMap<Entity> entities;
  std::vector<Relationship> relationships;
  std::vector<Constraint> constraints;

  // Adds an empty entity, or resets an existing one in place (its fields and
  // primary key are dropped, its position kept).
  void add_entity(const std::string& name);

  // Adds or replaces (in place) `field` in the named entity. Fails with
  // "Entity {} not found", leaving the schema unchanged.
  Status add_field(const std::string& entity, Field field);

  // All relationship problems: every "Entity {} not found" (from, then to,
  // per relationship in order) before every "Field {} not found in entity
  // {}". Empty when valid.
  std::vector<std::string> validate() const;

  // validate() joined with "; " into one Error.
  Status validate_joined() const;

  Schema clone() const { return *this; }
  friend bool operator==(const Schema&, const Schema&) = default;
};

}  // namespace velloran::schema
