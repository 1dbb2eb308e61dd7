// Conversion of generated JsonValue trees into new Python objects.
#pragma once

#include <string>
#include <vector>

#include "json/json_value.h"
#include "py/handle.h"

namespace velloran::lib {

// null → None, booleans → bool, unsigned up to 2^63-1 and negative integers →
// int, larger unsigned and floats → float, text → str, arrays → list,
// objects → dict in key order. Throws py::PythonError on failure; nothing
// built survives a failure.
py::Ref json_to_py(const JsonValue& value);

// Converts many rows that share their key set: key strings are made once and
// reused, as rows of one entity all carry the same field names.
class RowConverter {
 public:
  py::Ref convert(const JsonValue& row);
  // A new list holding every row converted, in order.
  py::Ref convert_list(const std::vector<JsonValue>& rows);

 private:
  PyObject* key(size_t index, const std::string& text);
  std::vector<std::string> key_texts_;
  std::vector<py::Ref> keys_;
};

}  // namespace velloran::lib
