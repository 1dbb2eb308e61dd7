/*
 * Names the enumerators for the exports and builds and checks a Schema. add_entity and add_field
 * go through OrderedMap::insert, so adding again replaces in place; validate collects every
 * relationship problem in two passes instead of stopping at the first.
 */
#include "schema/model.h"

namespace velloran::schema {

// A value outside the listed enumerators, possible only through a cast, falls out of the switch
// and gets "".
const char* field_type_name(FieldType::Kind kind) {
  switch (kind) {
    case FieldType::Kind::String: return "String";
    case FieldType::Kind::Int: return "Int";
    case FieldType::Kind::Float: return "Float";
    case FieldType::Kind::Boolean: return "Boolean";
    case FieldType::Kind::DateTime: return "DateTime";
    case FieldType::Kind::Uuid: return "Uuid";
    case FieldType::Kind::Enum: return "Enum";
    case FieldType::Kind::Json: return "Json";
  }
  return "";
}

const char* cardinality_name(Cardinality c) {
  switch (c) {
    case Cardinality::OneToOne: return "OneToOne";
    case Cardinality::OneToMany: return "OneToMany";
    case Cardinality::ManyToMany: return "ManyToMany";
  }
  return "";
}

const char* constraint_type_name(ConstraintType t) {
  switch (t) {
    case ConstraintType::Range: return "Range";
    case ConstraintType::Length: return "Length";
    case ConstraintType::Pattern: return "Pattern";
    case ConstraintType::Custom: return "Custom";
  }
  return "";
}

void Schema::add_entity(const std::string& name) { entities.insert(name, Entity{name, {}, {}}); }

Status Schema::add_field(const std::string& entity, Field field) {
  Entity* e = entities.find(entity);
  if (!e) return Error{"Entity " + entity + " not found"};
  // The key is copied first because insert's two arguments are built in unspecified order, and a
  // moved-from field.name could otherwise become the key.
  std::string key = field.name;
  e->fields.insert(std::move(key), std::move(field));
  return Status::Ok();
}

std::vector<std::string> Schema::validate() const {
  std::vector<std::string> messages;
  // A full first pass over all relationships, so every entity message precedes every field
  // message.
  for (const Relationship& r : relationships) {
    if (!entities.contains(r.from_entity)) messages.push_back("Entity " + r.from_entity + " not found");
    if (!entities.contains(r.to_entity)) messages.push_back("Entity " + r.to_entity + " not found");
  }
  auto check_field = [&](const std::string& entity, const std::string& field) {
    const Entity* e = entities.find(entity);
    // A missing entity yields only its "not found" message, never a field message as well.
    if (e && !e->fields.contains(field))
      messages.push_back("Field " + field + " not found in entity " + entity);
  };
  for (const Relationship& r : relationships) {
    check_field(r.from_entity, r.from_field);
    check_field(r.to_entity, r.to_field);
  }
  return messages;
}

// Two problems give, for example, "Entity A not found; Field id not found in entity B".
Status Schema::validate_joined() const {
  std::vector<std::string> messages = validate();
  if (messages.empty()) return Status::Ok();
  std::string joined;
  for (size_t i = 0; i < messages.size(); ++i) {
    if (i) joined.append("; ");
    joined.append(messages[i]);
  }
  return Error{std::move(joined)};
}

}  // namespace velloran::schema
