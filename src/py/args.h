// Argument binding and conversion for METH_FASTCALL | METH_KEYWORDS methods
// and for constructors, with the interpreter's usual texts.
//
// A Signature names the callable as it appears in messages ("Schema.add_field()"
// or "Schema.__new__()"), its parameters in order and how many of them are
// required. bind() matches the call's arguments to the parameters and fills
// one borrowed PyObject* per parameter (null when an optional one was not
// given). Converters turn one argument into a C++ value; arg() wraps a
// converter so that a TypeError (exactly that class) raised while converting
// gets the prefix "argument '{name}': ", while every other exception passes
// unchanged. All failures throw PythonError with the Python exception set.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "py/errors.h"

namespace velloran::py {

struct Signature {
  const char* callable;  // "Schema.add_field()"
  std::vector<const char*> params;
  size_t required;  // the first `required` params have no default
};

// The arguments of one call, in vectorcall form.
struct CallArgs {
  PyObject* const* args = nullptr;
  Py_ssize_t nargs = 0;
  PyObject* kwnames = nullptr;  // tuple of str, values follow args[nargs..]
};

// Fills out[0..params.size()) with borrowed references or null.
void bind(const Signature& sig, const CallArgs& call, PyObject** out);

// The same for tp_new's (args tuple, kwargs dict) form.
void bind(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out);

// Converters. Each throws PythonError on failure.
uint64_t to_u64(PyObject* o);        // int or __index__, 0..2^64-1
int64_t to_i64(PyObject* o);         // int or __index__, signed 64-bit
double to_f64(PyObject* o);          // float, __float__ or __index__
bool to_bool(PyObject* o);           // bool, or a numpy bool scalar
std::string to_str(PyObject* o);     // str or subclass, UTF-8
std::string_view to_str_view(PyObject* o);  // valid while `o` lives
std::vector<std::string> to_str_list(PyObject* o);  // sequence of str, not a str

// Sequences read element by element ----------------------------------------
//
// A list-like parameter takes any sequence except a str, read through its
// iterator. Its reported length is a hint for reservations only: __len__ may
// raise, lie or report 2**62, and only the elements the iterator delivers
// count.

// Refuses a str (or subclass) and any object that fails the sequence check.
void require_sequence(PyObject* o);

// The reported length of `o`, at most `cap`; 0 when asking fails (the
// exception is discarded).
size_t bounded_length_hint(PyObject* o, size_t cap = 4096);

// Calls each(item) for every element that the iterator of `o` yields, in
// order; an exception from the iteration is thrown on as it is.
template <class F>
void for_each_element(PyObject* o, F&& each) {
  Ref it = check(PyObject_GetIter(o));
  Ref item;
  run_python(
      [&] {
        while ((item = Ref::steal(PyIter_Next(it.get())))) {
          each(item.get());
          item = Ref();
        }
      },
      it, item);
  if (PyErr_Occurred()) throw_pending();
}

// A dict or a dict subclass, else the cannot-convert TypeError for 'PyDict'.
void require_dict(PyObject* o);

// "'{type qualname}' object cannot be converted to '{target}'" as TypeError.
[[noreturn]] void raise_cannot_convert(PyObject* o, const char* target);

// Re-raises a pending TypeError (exactly that class) as
// "argument '{name}': {message}"; other exceptions stay as they are.
void prefix_type_error(const char* name);

// Runs `convert(o)`, prefixing a TypeError with "argument '{name}': ".
template <class F>
auto arg(const char* name, PyObject* o, F&& convert) -> decltype(convert(o)) {
  try {
    return convert(o);
  } catch (const PythonError&) {
    prefix_type_error(name);
    throw;
  }
}

// Optional argument: absent or None gives nullopt.
template <class F>
auto opt_arg(const char* name, PyObject* o, F&& convert)
    -> std::optional<decltype(convert(o))> {
  if (!o || o == Py_None) return std::nullopt;
  return arg(name, o, convert);
}

}  // namespace velloran::py
