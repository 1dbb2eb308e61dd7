// Conversion of generated JsonValue trees into new Python objects.
#pragma once

#include <string>
#include <vector>

#include "json/json_value.h"
#include "py/handle.h"

namespace velloran::module {

// null → None, booleans → bool, unsigned up to 2^63-1 and negative integers →
// int, larger unsigned and floats → float, text → str, arrays → list,
// objects → dict in key order. Throws py::PythonError on failure; nothing
// built survives a failure. The only failure that can happen is memory
// running out: generate and generate_private end with that MemoryError, a
// streaming run with the ValueError every failed chunk gives.
py::Ref json_to_py(const JsonValue& value);

// Converts many rows that share their keys, as the rows of one entity do:
// the key strs are made once, and each row's dict starts as a copy of a
// template holding every key (so it is never resized while filled). Rows
// with other keys are converted one member at a time.
class RowConverter {
 public:
  py::Ref convert(const JsonValue& row);
  py::Ref convert(const JsonObject& members);
  // The same for a row whose keys, in order, are those of every row this
  // converter has seen (a run driver's sink receives exactly such rows): the
  // first call settles the layout and no later row's keys are compared.
  py::Ref convert_same_layout(const JsonObject& members);
  // A new list holding every row converted, in order.
  py::Ref convert_list(const std::vector<JsonValue>& rows);
  // Lets go of the key strs unreleased, for a thread the interpreter ends
  // at exit (py/errors.h).
  void release();

 private:
  bool matches_layout(const JsonObject& members) const;
  void set_layout(const JsonObject& members);
  // A copy of the template with the values of `members`, which match it.
  py::Ref fill_template(const JsonObject& members);
  std::vector<std::string> key_texts_;
  std::vector<py::Ref> keys_;
  py::Ref template_;  // every key of the layout mapped to None
};

}  // namespace velloran::module
