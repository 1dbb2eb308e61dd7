// The schema as text: pretty JSON and block YAML of the same tree, every
// key of every record present, maps and lists in the model's order.
//
// Tree: {entities: {name: {name, fields: {name: {name, field_type, nullable,
// unique, constraints}}, primary_key}}, relationships: [{from_entity,
// to_entity, from_field, to_field, cardinality}], constraints:
// [{constraint_type, entity, field, value}]}. A field type is its variant
// name; an Enum is {"Enum": [values]} in JSON and a sequence tagged !Enum in
// YAML. Absent texts are null. This is a dump of the model, not a schema
// document: it does not read back through the document reader.
#pragma once

#include <string>

#include "base/result.h"
#include "schema/model.h"

namespace velloran::schema {

// Two-space indentation, "{}" and "[]" for empty containers, no line feed
// after the closing brace. Never fails.
std::string to_json_text(const Schema& schema);

// Written through libyaml's emitter (Unicode, unlimited width), ending in a
// line feed. Texts that would read back as null, a boolean or a number are
// single-quoted, texts with a line feed are literal blocks. Fails only for a
// text libyaml cannot take: 2^31 bytes or more, or not valid UTF-8.
Result<std::string> to_yaml_text(const Schema& schema);

}  // namespace velloran::schema
