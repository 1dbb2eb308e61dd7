// The words of schema documents and schema calls for field types,
// cardinalities and constraint types. Each word is compared after full
// Unicode lower-casing, exactly, without trimming. On no match the caller
// reports the refusal below with a text of its choice (documents quote the
// word as written, schema calls its lower-cased form); the lower-cased text
// is handed back so that it need not be made again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "schema/model.h"

namespace velloran::schema {

template <class T>
struct Parsed {
  std::optional<T> value;  // empty: no match
  std::string lowered;     // the lower-cased input
};

// "string", "int"/"integer", "float"/"double", "bool"/"boolean",
// "datetime"/"timestamp", "uuid", "json", or any text beginning "enum(".
Parsed<FieldType> parse_field_type(std::string_view text);
// "1:1"/"one_to_one", "1:n"/"one_to_many", "n:m"/"many_to_many".
Parsed<Cardinality> parse_cardinality(std::string_view text);
// "range", "length", "pattern", "custom".
Parsed<ConstraintType> parse_constraint_type(std::string_view text);

// The refusals of a word that maps to nothing: "Unknown field type: {text}",
// "Unknown cardinality: {text}", "Unknown constraint type: {text}".
Error unknown_field_type(std::string_view text);
Error unknown_cardinality(std::string_view text);
Error unknown_constraint_type(std::string_view text);

}  // namespace velloran::schema
