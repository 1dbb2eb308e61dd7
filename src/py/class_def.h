// Declarative Python classes over PyType_FromSpec.
//
// A class is a native value T held inside a Python object together with its
// borrow flag (Object<T>). ClassSpec lists what the type needs: its bare
// name (the type is named "builtins.<name>"), documentation carrying the
// text signature, methods, read-only properties, repr and constructor. Type
// objects are made once per process and kept (class_type<T>()).
//
// Method bodies are plain functions returning a Ref; the adapters below run
// them inside guard(), so every C++ failure becomes a Python exception.
#pragma once

#include <new>
#include <utility>

#include "py/args.h"
#include "py/borrow.h"

namespace velloran::py {

template <class T>
struct Object {
  PyObject ob_base;
  BorrowFlag borrow;
  T value;
};

// The type object of class T, set by make_class<T>(); stays for the process.
template <class T>
PyTypeObject*& class_type() {
  static PyTypeObject* type = nullptr;
  return type;
}

template <class T>
Object<T>* as_object(PyObject* self) {
  return reinterpret_cast<Object<T>*>(self);
}

template <class T>
T& native(PyObject* self) {
  return as_object<T>(self)->value;
}

template <class T>
BorrowFlag& borrow_flag(PyObject* self) {
  return as_object<T>(self)->borrow;
}

// The native value of an instance of class T, or TypeError "'{type}' object
// cannot be converted to '{class_name}'".
template <class T>
T& to_instance(PyObject* o, const char* class_name) {
  if (!PyObject_TypeCheck(o, class_type<T>())) raise_cannot_convert(o, class_name);
  return native<T>(o);
}

// A new instance of `type` holding T constructed from args.
template <class T, class... A>
Ref new_instance(PyTypeObject* type, A&&... args) {
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  Ref obj = check(alloc(type, 0));
  Object<T>* o = as_object<T>(obj.get());
  new (&o->borrow) BorrowFlag();
  try {
    new (&o->value) T(std::forward<A>(args)...);
  } catch (const abi::__forced_unwind&) {
    // A constructor that ran Python code could be where the interpreter
    // ends the thread at exit (errors.h): without the lock, the object is
    // left alone, as the interpreter leaves the rest of the thread's stack.
    (void)obj.release();
    throw;
  } catch (...) {
    // The slot holds no value: free the memory without running T's destructor.
    auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    PyObject* raw = obj.release();
    free_fn(raw);
    Py_DECREF(reinterpret_cast<PyObject*>(type));
    throw;
  }
  return obj;
}

template <class T, class... A>
Ref new_instance_of(A&&... args) {
  return new_instance<T>(class_type<T>(), std::forward<A>(args)...);
}

template <class T>
void dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  as_object<T>(self)->value.~T();
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_fn(self);
  Py_DECREF(reinterpret_cast<PyObject*>(type));
}

// Method adapters ---------------------------------------------------------

using MethodBody = Ref (*)(PyObject* self, const CallArgs& call);
using NoArgsBody = Ref (*)(PyObject* self);
using NewBody = Ref (*)(PyTypeObject* type, PyObject* args, PyObject* kwargs);
using GetterBody = Ref (*)(PyObject* self);

template <MethodBody F>
PyObject* fastcall(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] { return F(self, CallArgs{args, nargs, kwnames}); });
}

template <NoArgsBody F>
PyObject* noargs(PyObject* self, PyObject*) {
  return guard([&] { return F(self); });
}

template <NewBody F>
PyObject* constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guard([&] { return F(type, args, kwargs); });
}

template <GetterBody F>
PyObject* getter(PyObject* self, void*) {
  return guard([&] { return F(self); });
}

template <GetterBody F>
PyObject* repr(PyObject* self) {
  return guard([&] { return F(self); });
}

#define VELLORAN_METHOD(name, body, doc) \
  PyMethodDef { name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&::velloran::py::fastcall<body>)), METH_FASTCALL | METH_KEYWORDS, doc }
#define VELLORAN_STATIC(name, body, doc) \
  PyMethodDef { name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&::velloran::py::fastcall<body>)), METH_FASTCALL | METH_KEYWORDS | METH_STATIC, doc }
#define VELLORAN_NOARGS(name, body, doc) \
  PyMethodDef { name, &::velloran::py::noargs<body>, METH_NOARGS, doc }
#define VELLORAN_STATIC_NOARGS(name, body, doc) \
  PyMethodDef { name, &::velloran::py::noargs<body>, METH_NOARGS | METH_STATIC, doc }
#define VELLORAN_GETTER(name, body) \
  PyGetSetDef { name, &::velloran::py::getter<body>, nullptr, nullptr, nullptr }

struct ClassSpec {
  const char* qualified_name;  // "builtins.Schema" (static storage)
  const char* doc;             // "Schema()\n--\n\n" + docstring
  PyMethodDef* methods;        // terminated by {nullptr}
  PyGetSetDef* getset;         // terminated by {nullptr}, or null
  newfunc tp_new;              // null: "No constructor defined for <name>"
  reprfunc tp_repr;            // null: the interpreter's default
  Py_ssize_t basicsize;
  destructor tp_dealloc;
};

// Creates the type, or throws PythonError with the interpreter's error.
PyTypeObject* create_type(const ClassSpec& spec);

// Type for class T, created on first use and kept for the process.
template <class T>
PyTypeObject* make_class(const ClassSpec& spec) {
  PyTypeObject*& type = class_type<T>();
  if (!type) type = create_type(spec);
  return type;
}

}  // namespace velloran::py
