/*
 * Turns JsonValue trees into new Python objects by recursion: json_to_py walks arrays and objects
 * and hands each leaf to scalar_to_py. Every created object is held in a Ref, so when check or
 * throw_pending throws, what was built so far is released. RowConverter adds a per-position cache
 * of key strings for rows of one shape, and convert_list fills a list with one converted row per
 * input.
 */
#include "lib/json_to_py.h"

#include "py/values.h"

namespace velloran::lib {

using py::check;
using py::Ref;

namespace {

Ref scalar_to_py(const JsonValue& v) {
  using Kind = JsonValue::Kind;
  switch (v.kind()) {
    // None is a singleton, so a borrowed reference is returned instead of a new object.
    case Kind::Null: return Ref::borrow(Py_None);
    case Kind::Bool: return py::new_bool(v.as_bool());
    case Kind::UInt: {
      uint64_t u = v.as_uint();
      // Values with the top bit set do not fit long long; 2^63, for example, becomes a float and
      // may lose precision.
      if (u >> 63) return check(PyFloat_FromDouble(static_cast<double>(u)));
      return check(PyLong_FromLongLong(static_cast<long long>(u)));
    }
    case Kind::Int: return check(PyLong_FromLongLong(v.as_int()));
    case Kind::Float: return check(PyFloat_FromDouble(v.as_float()));
    case Kind::String: {
      const std::string& s = v.as_string();
      return check(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
    }
    // Reached only for containers, which json_to_py never sends here.
    default: return Ref();
  }
}

Ref array_to_py(const JsonArray& items) {
  std::vector<Ref> converted;
  converted.reserve(items.size());
  // All items are converted before the list exists, so a failure partway leaves no half-filled
  // list.
  for (const JsonValue& item : items) converted.push_back(json_to_py(item));
  Ref list = check(PyList_New(static_cast<Py_ssize_t>(converted.size())));
  for (size_t i = 0; i < converted.size(); ++i)
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), converted[i].release());
  return list;
}

}  // namespace

Ref json_to_py(const JsonValue& value) {
  using Kind = JsonValue::Kind;
  switch (value.kind()) {
    case Kind::Array: return array_to_py(value.as_array());
    case Kind::Object: {
      Ref dict = check(PyDict_New());
      for (const JsonMember& m : value.as_object()) {
        Ref v = json_to_py(m.value);
        Ref k = py::new_str(m.key);
        // PyDict_SetItem adds its own references, so k and v still drop theirs at the end of the
        // iteration.
        if (PyDict_SetItem(dict.get(), k.get(), v.get()) < 0) py::throw_pending();
      }
      return dict;
    }
    default: return scalar_to_py(value);
  }
}

PyObject* RowConverter::key(size_t index, const std::string& text) {
  // Keys are cached by member position, growing on demand.
  if (index >= keys_.size()) {
    key_texts_.resize(index + 1);
    keys_.resize(index + 1);
  }
  // A cached key is reused only when its text matches, so rows with other keys stay correct: after
  // {a, b}, a row {a, c} rebuilds only position 1.
  if (!keys_[index] || key_texts_[index] != text) {
    keys_[index] = py::new_str(text);
    key_texts_[index] = text;
  }
  return keys_[index].get();
}

Ref RowConverter::convert(const JsonValue& row) {
  // Non-object rows get the plain conversion, without cached keys.
  if (row.kind() != JsonValue::Kind::Object) return json_to_py(row);
  Ref dict = check(PyDict_New());
  const JsonObject& members = row.as_object();
  for (size_t i = 0; i < members.size(); ++i) {
    const JsonMember& m = members[i];
    Ref v = json_to_py(m.value);
    if (PyDict_SetItem(dict.get(), key(i, m.key), v.get()) < 0) py::throw_pending();
  }
  return dict;
}

Ref RowConverter::convert_list(const std::vector<JsonValue>& rows) {
  Ref list = check(PyList_New(static_cast<Py_ssize_t>(rows.size())));
  for (size_t i = 0; i < rows.size(); ++i) {
    Ref dict = convert(rows[i]);
    // The converted dict's reference is handed to the list slot.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), dict.release());
  }
  return list;
}

}  // namespace velloran::lib
