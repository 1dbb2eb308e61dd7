// New Python objects from C++ values: the one place each is made. Each
// throws PythonError when the interpreter cannot create the object.
#pragma once

#include <cstdint>
#include <string_view>

#include "py/errors.h"

namespace velloran::py {

inline Ref new_str(std::string_view s) {
  return check(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}
inline Ref new_u64(uint64_t v) { return check(PyLong_FromUnsignedLongLong(v)); }
inline Ref new_f64(double v) { return check(PyFloat_FromDouble(v)); }
inline Ref new_bool(bool v) { return Ref::borrow(v ? Py_True : Py_False); }
inline Ref none() { return Ref::borrow(Py_None); }

}  // namespace velloran::py
