// Declarative Python classes over PyType_FromSpec.
//
// A class is a native value T held inside a Python object together with its
// borrow flag (Object<T>). A ClassDef is the class's whole table: its bare
// name (the type is named "builtins.<name>"), constructor, methods,
// read-only properties, repr and documentation. Every docstring begins with
// a text signature rendered from the callable's Signature, so a parameter
// list is written once. make_class<T>() adds what follows from T (object
// size, destructor) and makes the type once per process (class_type<T>()).
//
// Method bodies are plain functions returning a Ref; the adapters below run
// them inside guard(), so every C++ failure becomes a Python exception.
#pragma once

#include <functional>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "py/args.h"
#include "py/borrow.h"
#include "py/values.h"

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
using ReprBody = Ref (*)(PyObject* self);

template <MethodBody F>
PyObject* fastcall(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] { return F(self, CallArgs{args, nargs, kwnames}); });
}

template <NoArgsBody F>
PyObject* noargs(PyObject* self, PyObject*) {
  return guard([&] { return F(self); });
}

template <NewBody F>
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guard([&] { return F(type, args, kwargs); });
}

template <ReprBody F>
PyObject* repr(PyObject* self) {
  return guard([&] { return F(self); });
}

// Read-only properties --------------------------------------------------------

namespace detail {
template <class M>
struct member_owner;
template <class C, class V>
struct member_owner<V C::*> {
  using type = C;
};

template <auto Step, auto... Rest, class O>
decltype(auto) follow(const O& object) {
  if constexpr (sizeof...(Rest) == 0) {
    return std::invoke(Step, object);
  } else {
    return follow<Rest...>(std::invoke(Step, object));
  }
}
}  // namespace detail

// The getter of a property that reads native(self).*First, then each further
// member (data or const member function) in turn, converted by to_python():
// getter_of<&PyAuditEvent::timestamp>, or
// getter_of<&PyPrivacyBudget::budget, &privacy::PrivacyBudget::remaining_epsilon>.
template <auto First, auto... Rest>
PyObject* getter_of(PyObject* self, void*) {
  using T = typename detail::member_owner<decltype(First)>::type;
  return guard([&] {
    SharedBorrow borrow(borrow_flag<T>(self));
    return to_python(detail::follow<First, Rest...>(native<T>(self)));
  });
}

// The class table -----------------------------------------------------------

struct MethodDef {
  const char* name;
  PyCFunction impl;
  int flags;
  std::string doc;  // the text signature, then the docstring
};

struct ConstructorDef {
  // Not an aggregate: GCC 12 wrongly warns of an uninitialised string when an
  // aggregate ClassDef leaves this member to its default.
  ConstructorDef() = default;
  ConstructorDef(newfunc f, std::string sig) : impl(f), text_signature(std::move(sig)) {}

  newfunc impl = nullptr;
  std::string text_signature;  // "Schema()\n--\n\n"
};

struct PropertyDef {
  const char* name;
  getter get;
};

struct ClassDef {
  const char* name;                 // "Schema"
  ConstructorDef constructor = {};  // none: "No constructor defined for <name>"
  const char* doc = nullptr;        // after the constructor's text signature
  std::vector<MethodDef> methods = {};
  std::vector<PropertyDef> properties = {};
  reprfunc repr = nullptr;          // null: the interpreter's default
};

namespace detail {
template <auto F, int Flags>
MethodDef method_def(const char* name, std::string doc) {
  if constexpr (std::is_same_v<decltype(F), MethodBody>) {
    auto impl = &fastcall<F>;
    return MethodDef{name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(impl)),
                     METH_FASTCALL | METH_KEYWORDS | Flags, std::move(doc)};
  } else {
    static_assert(std::is_same_v<decltype(F), NoArgsBody>,
                  "a method body is Ref(PyObject*, const CallArgs&) or Ref(PyObject*)");
    return MethodDef{name, &noargs<F>, METH_NOARGS | Flags, std::move(doc)};
  }
}
}  // namespace detail

// A method taking the arguments its signature lists.
template <auto F, size_t N>
MethodDef method(const Signature<N>& sig, const char* doc = "") {
  static_assert(std::is_same_v<decltype(F), MethodBody>, "a method with parameters binds a call");
  return detail::method_def<F, 0>(sig.name, sig.view().text_signature(sig.name, "$self") + doc);
}

// A method taking no arguments.
template <auto F>
MethodDef method(const char* name, const char* doc = "") {
  static_assert(std::is_same_v<decltype(F), NoArgsBody>, "a method without a signature takes no arguments");
  return detail::method_def<F, 0>(name, std::string(name) + "($self)\n--\n\n" + doc);
}

template <auto F, size_t N>
MethodDef static_method(const Signature<N>& sig, const char* doc = "") {
  static_assert(std::is_same_v<decltype(F), MethodBody>, "a method with parameters binds a call");
  return detail::method_def<F, METH_STATIC>(sig.name,
                                            sig.view().text_signature(sig.name, nullptr) + doc);
}

template <auto F>
MethodDef static_method(const char* name, const char* doc = "") {
  static_assert(std::is_same_v<decltype(F), NoArgsBody>, "a method without a signature takes no arguments");
  return detail::method_def<F, METH_STATIC>(name, std::string(name) + "()\n--\n\n" + doc);
}

// The constructor: the class shows its signature under the class's own name.
template <NewBody F, size_t N>
ConstructorDef constructor(const Signature<N>& sig) {
  return ConstructorDef{&construct<F>, sig.view().text_signature(sig.owner, nullptr)};
}

// Creates the type, or throws PythonError with the interpreter's error. The
// tables it hands the interpreter are copied and kept for the process.
PyTypeObject* create_type(const ClassDef& def, Py_ssize_t basicsize, destructor dealloc);

// Type for class T, created on first use and kept for the process.
template <class T>
PyTypeObject* make_class(const ClassDef& def) {
  PyTypeObject*& type = class_type<T>();
  if (!type) type = create_type(def, sizeof(Object<T>), &dealloc<T>);
  return type;
}

}  // namespace velloran::py
