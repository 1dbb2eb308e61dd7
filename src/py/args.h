// Argument binding and conversion for METH_FASTCALL | METH_KEYWORDS methods
// and for constructors, with the interpreter's usual texts.
//
// A Signature is the one statement of a callable's parameters: its owner and
// name (messages say "Schema.add_field()" or "Schema.__new__()"), its
// parameters in order, and the default each optional one shows in the text
// signature. bind() matches a call's arguments to the parameters and returns
// one borrowed PyObject* per parameter (null when an optional one was not
// given), in an array sized by the signature itself. Converters turn one
// argument into a C++ value; arg() wraps a converter so that a TypeError
// (exactly that class) raised while converting gets the prefix
// "argument '{name}': ", while every other exception passes unchanged. All
// failures throw PythonError with the Python exception set.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "py/errors.h"
#include "py/recursion.h"

namespace velloran::py {

struct Param {
  const char* name;
  // As the text signature shows the default ("False", "None"); null when the
  // parameter is required.
  const char* default_text = nullptr;

  // Implicit, so that a signature lists a required parameter by its name alone.
  constexpr Param(const char* n) : name(n) {}
  constexpr Param(const char* n, const char* d) : name(n), default_text(d) {}
};

// What bind() and the text signature need, without the parameter count.
struct SignatureView {
  const char* owner;  // "Schema"
  const char* name;   // "add_field", or "__new__" for a constructor
  std::span<const Param> params;
  size_t required;    // the first `required` params have no default

  // "Schema.add_field()", as messages name the callable.
  std::string callable() const;
  // "add_field($self, entity, name, field_type, nullable=False, ...)": the
  // first line of a docstring that the interpreter reads as the text
  // signature. `shown_name` replaces the name (a class shows its own name
  // for its constructor); `receiver` is "$self" or null.
  std::string text_signature(const char* shown_name, const char* receiver) const;
};

template <size_t N>
struct Signature {
  const char* owner;
  const char* name;
  std::array<Param, N> params;
  size_t required;

  SignatureView view() const { return SignatureView{owner, name, params, required}; }
};

namespace detail {
// Not constexpr: reaching it while evaluating a signature is a compile error.
inline void required_parameter_after_optional() {}
}  // namespace detail

// The signature of owner.name(params...): each parameter a name (required) or
// Param{name, default} (optional). Required parameters come first.
template <class... P>
consteval Signature<sizeof...(P)> signature(const char* owner, const char* name, P... params) {
  Signature<sizeof...(P)> sig{owner, name, {Param(params)...}, 0};
  bool optional_seen = false;
  for (const Param& p : sig.params) {
    if (p.default_text) {
      optional_seen = true;
    } else {
      if (optional_seen) detail::required_parameter_after_optional();
      ++sig.required;
    }
  }
  return sig;
}

// The arguments of one call, in vectorcall form.
struct CallArgs {
  PyObject* const* args = nullptr;
  Py_ssize_t nargs = 0;
  PyObject* kwnames = nullptr;  // tuple of str, values follow args[nargs..]
};

// The bound arguments of a call: one borrowed reference or null per parameter.
template <size_t N>
using Args = std::array<PyObject*, N>;

// Fills out[0..sig.params.size()) with borrowed references or null.
void bind_into(const SignatureView& sig, const CallArgs& call, PyObject** out);
void bind_into(const SignatureView& sig, PyObject* args, PyObject* kwargs, PyObject** out);

template <size_t N>
Args<N> bind(const Signature<N>& sig, const CallArgs& call) {
  Args<N> out{};
  bind_into(sig.view(), call, out.data());
  return out;
}

// The same for tp_new's (args tuple, kwargs dict) form.
template <size_t N>
Args<N> bind(const Signature<N>& sig, PyObject* args, PyObject* kwargs) {
  Args<N> out{};
  bind_into(sig.view(), args, kwargs, out.data());
  return out;
}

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
  // The iteration of anything but a list or tuple may be Python code.
  one_level_deeper([&] {
    Ref it;
    Ref item;
    run_python(
        [&] {
          it = check(PyObject_GetIter(o));
          // Dropping the last reference to an element or to the iterator can
          // run Python code (a finaliser, a generator's finally block), so
          // both are let go of here rather than by a destructor.
          while ((item = Ref::steal(PyIter_Next(it.get())))) {
            each(item.get());
            item.reset();
          }
          it.reset();
        },
        it, item);
  });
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
