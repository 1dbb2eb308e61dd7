// New Python objects from C++ values: the one place each is made. Each
// throws PythonError when the interpreter cannot create the object.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "py/errors.h"

namespace velloran::py {

inline Ref new_str(std::string_view s) {
  return check(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}
inline Ref new_u64(uint64_t v) { return check(PyLong_FromUnsignedLongLong(v)); }
inline Ref new_i64(int64_t v) { return check(PyLong_FromLongLong(v)); }
inline Ref new_f64(double v) { return check(PyFloat_FromDouble(v)); }
inline Ref new_bool(bool v) { return Ref::borrow(v ? Py_True : Py_False); }
inline Ref none() { return Ref::borrow(Py_None); }

// A list filled by PyList_SetItem has empty slots until it is full, and no
// Python code may reach one. Code that lets Python code run meanwhile (the
// signal handlers) keeps the list from the collector, through which
// gc.get_objects() would reach it, until it is full.
inline void hide_unfilled_list(PyObject* list) { PyObject_GC_UnTrack(list); }
inline void show_filled_list(PyObject* list) { PyObject_GC_Track(list); }

// The Python value of a C++ value, by its exact type: one conversion per
// type, and no silent widening (an int32 field is a compile error here, not
// a guess).
template <class V>
Ref to_python(const V& v) {
  if constexpr (std::is_same_v<V, bool>) {
    return new_bool(v);
  } else if constexpr (std::is_same_v<V, uint64_t>) {
    return new_u64(v);
  } else if constexpr (std::is_same_v<V, int64_t>) {
    return new_i64(v);
  } else if constexpr (std::is_same_v<V, double>) {
    return new_f64(v);
  } else {
    static_assert(std::is_convertible_v<const V&, std::string_view>,
                  "no Python conversion for this type");
    return new_str(v);
  }
}

}  // namespace velloran::py
