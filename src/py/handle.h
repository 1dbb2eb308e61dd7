// Ref: an owning reference to a Python object (RAII over Py_INCREF/DECREF),
// so that no path leaks or double-frees a reference.
#pragma once

#include <utility>

#include "py/python.h"

namespace velloran::py {

class Ref {
 public:
  Ref() = default;
  // Takes over a new reference (may be null).
  static Ref steal(PyObject* p) { return Ref(p); }
  // Adds a reference to a borrowed one.
  static Ref borrow(PyObject* p) {
    Py_XINCREF(p);
    return Ref(p);
  }
  Ref(const Ref& o) : p_(o.p_) { Py_XINCREF(p_); }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() { Py_XDECREF(p_); }

  PyObject* get() const { return p_; }
  PyObject* release() { return std::exchange(p_, nullptr); }
  // Drops the reference now. Unlike the destructor, this may be left by an
  // exception: dropping the last reference can run a finaliser's Python code,
  // and the interpreter may end the thread there at exit (errors.h).
  void reset() { Py_XDECREF(std::exchange(p_, nullptr)); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit Ref(PyObject* p) : p_(p) {}
  PyObject* p_ = nullptr;
};

}  // namespace velloran::py
