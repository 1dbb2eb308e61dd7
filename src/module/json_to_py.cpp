/*
 * Turns JsonValue trees into new Python objects: json_to_py recurses through arrays and objects
 * and hands every leaf to scalar_to_py. RowConverter caches one key layout, made of the key texts,
 * one str per key and a template dict mapping each key to None. It rebuilds that layout whenever a
 * row's keys differ in count or order from the cached ones. fill_template copies the template and
 * overwrites each value in place. convert_list routes every row through convert, so a list whose
 * rows alternate between two layouts rebuilds the layout on each row.
 */
#include "module/json_to_py.h"

#include <cassert>

#include "py/values.h"

namespace velloran::module {

using py::check;
using py::Ref;

namespace {

Ref scalar_to_py(const JsonValue& v) {
  using Kind = JsonValue::Kind;
  switch (v.kind()) {
    case Kind::Null: return py::none();
    case Kind::Bool: return py::new_bool(v.as_bool());
    case Kind::UInt: {
      // Beyond int64 an unsigned value becomes a float: a fixed rule of the
      // row values.
      uint64_t u = v.as_uint();
      // Only values with the top bit set take this branch: 2^63 (9223372036854775808) becomes the
      // float 9.223372036854776e18, while 2^63-1 stays an int.
      if (u >> 63) return py::new_f64(static_cast<double>(u));
      return py::new_u64(u);
    }
    case Kind::Int: return py::new_i64(v.as_int());
    case Kind::Float: return py::new_f64(v.as_float());
    case Kind::String: return py::new_str(v.as_string());
    default: return Ref();
  }
}

// Every item is converted before the list exists, so a failure mid-way leaves only Refs that are
// dropped and no partially filled list.
Ref array_to_py(const JsonArray& items) {
  std::vector<Ref> converted;
  converted.reserve(items.size());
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
      // Members are inserted in key order; if a key repeats, PyDict_SetItem lets the later value
      // replace the earlier one.
      Ref dict = check(PyDict_New());
      for (const JsonMember& m : value.as_object()) {
        Ref v = json_to_py(m.value);
        Ref k = py::new_str(m.key);
        if (PyDict_SetItem(dict.get(), k.get(), v.get()) < 0) py::throw_pending();
      }
      return dict;
    }
    default: return scalar_to_py(value);
  }
}

bool RowConverter::matches_layout(const JsonObject& members) const {
  // An empty template means no layout yet. The size test comes first so the index loop cannot run
  // past key_texts_.
  if (!template_ || members.size() != key_texts_.size()) return false;
  for (size_t i = 0; i < members.size(); ++i)
    if (members[i].key != key_texts_[i]) return false;
  return true;
}

void RowConverter::set_layout(const JsonObject& members) {
  std::vector<std::string> texts;
  std::vector<Ref> keys;
  texts.reserve(members.size());
  keys.reserve(members.size());
  Ref tmpl = check(PyDict_New());
  for (const JsonMember& m : members) {
    texts.push_back(m.key);
    keys.push_back(py::new_str(m.key));
    if (PyDict_SetItem(tmpl.get(), keys.back().get(), Py_None) < 0) py::throw_pending();
  }
  // The members are replaced only after every key and the template were built, so a failure keeps
  // the previous layout whole.
  key_texts_ = std::move(texts);
  keys_ = std::move(keys);
  template_ = std::move(tmpl);
}

Ref RowConverter::convert(const JsonValue& row) {
  // Non-object rows skip the layout cache and convert as plain values.
  if (row.kind() != JsonValue::Kind::Object) return json_to_py(row);
  return convert(row.as_object());
}

Ref RowConverter::convert(const JsonObject& members) {
  if (!matches_layout(members)) set_layout(members);
  return fill_template(members);
}

Ref RowConverter::convert_same_layout(const JsonObject& members) {
  if (!template_) set_layout(members);
  // Only debug builds check the keys; in a release build a row of another layout is filled by
  // position against the cached keys.
  assert(matches_layout(members));
  return fill_template(members);
}

Ref RowConverter::fill_template(const JsonObject& members) {
  // The copy already holds every key, so each PyDict_SetItem below replaces a value and never
  // grows the dict.
  Ref dict = check(PyDict_Copy(template_.get()));
  for (size_t i = 0; i < members.size(); ++i) {
    Ref v = json_to_py(members[i].value);
    if (PyDict_SetItem(dict.get(), keys_[i].get(), v.get()) < 0) py::throw_pending();
  }
  return dict;
}

void RowConverter::release() {
  // Drops ownership without decrementing, so the key strs and template stay allocated and no
  // Python API is called.
  for (Ref& key : keys_) (void)key.release();
  (void)template_.release();
}

Ref RowConverter::convert_list(const std::vector<JsonValue>& rows) {
  Ref list = check(PyList_New(static_cast<Py_ssize_t>(rows.size())));
  for (size_t i = 0; i < rows.size(); ++i) {
    Ref dict = convert(rows[i]);
    // The list takes over each row dict's reference.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), dict.release());
  }
  return list;
}

}  // namespace velloran::module
