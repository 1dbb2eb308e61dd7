// The words of schema documents and schema calls for field types,
// cardinalities and constraint types. Each word is compared after full
// Unicode lower-casing, exactly, without trimming. On no match the caller
// reports "Unknown field type: {}" (and the like) with a text of its choice;
// the lower-cased text is handed back so that it need not be made again.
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

}  // namespace velloran::schema
