/*
 * Binds a call's arguments to a signature's parameter slots and converts single arguments to C++
 * values, raising TypeErrors in the interpreter's usual wording. Both bind_into forms follow the
 * same steps: they clear every slot, copy the positional arguments, place each keyword by name,
 * then check that every required slot is filled. Conversions that may run Python code (__index__,
 * __float__, __bool__) are wrapped in one_level_deeper. prefix_type_error rewrites a pending
 * TypeError so that arg() can name the failing argument. Every failure throws PythonError with the
 * Python exception set.
 */
#include "py/args.h"

#include <algorithm>
#include <cstring>

#include "py/recursion.h"

namespace velloran::py {

namespace {

std::string quoted_list(const std::vector<const char*>& names) {
  // 'a' / 'a' and 'b' / 'a', 'b', and 'c'
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    // Two names are joined by " and " alone. With three or more, each joint is ", " except the
    // last, which is ", and ". An empty list gives an empty string.
    if (i > 0) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
    out += '\'';
    out += names[i];
    out += '\'';
  }
  return out;
}

[[noreturn]] void too_many_positional(const SignatureView& sig, Py_ssize_t given) {
  std::string msg = sig.callable();
  size_t n = sig.params.size();
  // Example: with one required parameter out of three and four given, the text reads "… takes from
  // 1 to 3 positional arguments but 4 were given".
  if (sig.required != n) {
    msg += " takes from " + std::to_string(sig.required) + " to " + std::to_string(n);
  } else {
    msg += " takes " + std::to_string(n);
  }
  msg += " positional arguments but " + std::to_string(given) + (given == 1 ? " was" : " were") +
         " given";
  raise_type_error(msg);
}

// A keyword's name is compared without encoding it: a name holding a lone
// surrogate has no UTF-8 form, yet is just an unexpected keyword, reported
// with the name as the interpreter shows it.
void place_keyword(const SignatureView& sig, PyObject* name, PyObject* value, PyObject** out) {
  if (!PyUnicode_Check(name)) raise_type_error(sig.callable() + " keywords must be strings");
  for (size_t i = 0; i < sig.params.size(); ++i) {
    if (PyUnicode_CompareWithASCIIString(name, sig.params[i].name) == 0) {
      // A slot that is already set means a duplicate, whether it came from a positional argument
      // or from an earlier keyword.
      if (out[i])
        raise_type_error(sig.callable() + " got multiple values for argument '" +
                         sig.params[i].name + "'");
      out[i] = value;
      return;
    }
  }
  // %U formats the name object itself, so no UTF-8 form is needed. If building the text fails,
  // that error stays pending and is thrown instead.
  Ref text = Ref::steal(PyUnicode_FromFormat("%s got an unexpected keyword argument '%U'",
                                             sig.callable().c_str(), name));
  if (text) PyErr_SetObject(PyExc_TypeError, text.get());
  throw PythonError{};
}

void check_required(const SignatureView& sig, PyObject** out) {
  std::vector<const char*> missing;
  for (size_t i = 0; i < sig.required; ++i)
    if (!out[i]) missing.push_back(sig.params[i].name);
  if (missing.empty()) return;
  raise_type_error(sig.callable() + " missing " + std::to_string(missing.size()) +
                   " required positional argument" + (missing.size() == 1 ? "" : "s") + ": " +
                   quoted_list(missing));
}

}  // namespace

std::string SignatureView::callable() const {
  return std::string(owner) + "." + name + "()";
}

std::string SignatureView::text_signature(const char* shown_name, const char* receiver) const {
  std::string out = shown_name;
  out += '(';
  bool first = true;
  auto separate = [&] {
    if (!first) out += ", ";
    first = false;
  };
  // The receiver, when given, comes before every parameter. Example: receiver "$self" with params
  // entity and nullable=False gives "add_field($self, entity, nullable=False)\n--\n\n".
  if (receiver) {
    separate();
    out += receiver;
  }
  for (const Param& p : params) {
    separate();
    out += p.name;
    if (p.default_text) {
      out += '=';
      out += p.default_text;
    }
  }
  out += ")\n--\n\n";
  return out;
}

void bind_into(const SignatureView& sig, const CallArgs& call, PyObject** out) {
  size_t n = sig.params.size();
  for (size_t i = 0; i < n; ++i) out[i] = nullptr;
  // The count is checked before copying, because `out` holds exactly n slots and more arguments
  // would be written past its end.
  if (static_cast<size_t>(call.nargs) > n) too_many_positional(sig, call.nargs);
  for (Py_ssize_t i = 0; i < call.nargs; ++i) out[i] = call.args[i];
  if (call.kwnames) {
    Py_ssize_t nk = PyTuple_Size(call.kwnames);
    for (Py_ssize_t i = 0; i < nk; ++i)
      place_keyword(sig, PyTuple_GetItem(call.kwnames, i), call.args[call.nargs + i], out);
  }
  // The required check runs after the keywords, since a required parameter may be given by
  // keyword.
  check_required(sig, out);
}

void bind_into(const SignatureView& sig, PyObject* args, PyObject* kwargs, PyObject** out) {
  size_t n = sig.params.size();
  for (size_t i = 0; i < n; ++i) out[i] = nullptr;
  // A null args tuple counts as no positional arguments.
  Py_ssize_t nargs = args ? PyTuple_Size(args) : 0;
  if (static_cast<size_t>(nargs) > n) too_many_positional(sig, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = PyTuple_GetItem(args, i);
  if (kwargs) {
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs, &pos, &key, &value)) place_keyword(sig, key, value, out);
  }
  check_required(sig, out);
}

void prefix_type_error(const char* name) {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  // The comparison is exact, so a subclass of TypeError, like any other exception, is restored
  // unchanged.
  if (type != PyExc_TypeError) {
    PyErr_Restore(type, value, tb);
    return;
  }
  // Normalising turns the value into an exception instance, whose str() is the message that gets
  // prefixed.
  PyErr_NormalizeException(&type, &value, &tb);
  Ref t = Ref::steal(type), v = Ref::steal(value), b = Ref::steal(tb);
  std::string text = std::string("argument '") + name + "': ";
  Ref s = run_python([&] { return Ref::steal(PyObject_Str(v.get())); }, t, v, b);
  if (!s) return;  // str() failed: its error is pending instead
  Ref msg = Ref::steal(PyUnicode_FromFormat("%s%U", text.c_str(), s.get()));
  // If formatting fails, its own error is left pending instead of the prefixed TypeError.
  if (msg) PyErr_SetObject(PyExc_TypeError, msg.get());
}

void raise_cannot_convert(PyObject* o, const char* target) {
  raise_type_error("'" + type_qualname(o) + "' object cannot be converted to '" + target + "'");
}

namespace {
// An int as it is; anything else through its __index__, which may be Python
// code.
Ref as_index(PyObject* o) {
  // An int or int subclass is used directly, without calling __index__.
  if (PyLong_Check(o)) return Ref::borrow(o);
  return one_level_deeper([&] { return check(PyNumber_Index(o)); });
}
}  // namespace

uint64_t to_u64(PyObject* o) {
  Ref index = as_index(o);
  unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  // Since -1 is also a valid result, it marks a failure only when an error is pending. Negative or
  // too-large ints make the interpreter raise OverflowError.
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw_pending();
  return v;
}

int64_t to_i64(PyObject* o) {
  Ref index = as_index(o);
  long long v = PyLong_AsLongLong(index.get());
  // -1 is a valid value; only a pending error makes it a failure.
  if (v == -1 && PyErr_Occurred()) throw_pending();
  return v;
}

double to_f64(PyObject* o) {
  // Anything but a float through its __float__ or __index__: Python code.
  double v = PyFloat_Check(o) ? PyFloat_AsDouble(o)
                              : one_level_deeper([&] { return PyFloat_AsDouble(o); });
  // As above, -1.0 is only a failure when an error is pending.
  if (v == -1.0 && PyErr_Occurred()) throw_pending();
  return v;
}

namespace {
// The type is recognised by its __module__ "numpy" and __name__ "bool_" or "bool", without
// importing numpy. Any lookup failure is cleared and reported as not a numpy bool.
bool is_numpy_bool(PyObject* o) {
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(o));
  Ref module = Ref::steal(PyObject_GetAttrString(type, "__module__"));
  Ref name = module ? Ref::steal(PyObject_GetAttrString(type, "__name__")) : Ref();
  if (!module || !name) {
    PyErr_Clear();
    return false;
  }
  return PyUnicode_Check(module.get()) && PyUnicode_Check(name.get()) &&
         PyUnicode_CompareWithASCIIString(module.get(), "numpy") == 0 &&
         (PyUnicode_CompareWithASCIIString(name.get(), "bool_") == 0 ||
          PyUnicode_CompareWithASCIIString(name.get(), "bool") == 0);
}
}  // namespace

bool to_bool(PyObject* o) {
  if (PyBool_Check(o)) return o == Py_True;
  // Anything else, ints included, is refused.
  if (!is_numpy_bool(o)) raise_cannot_convert(o, "PyBool");
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(o));
  // __bool__ is looked up on the type and called with `o` as its argument.
  Ref method = Ref::steal(PyObject_GetAttrString(type, "__bool__"));
  if (!method) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_pending();
    PyErr_Clear();
    raise_type_error("object of type '" + type_qualname(o) +
                     "' does not define a '__bool__' conversion");
  }
  Ref result = run_python(
      [&] {
        return one_level_deeper(
            [&] { return check(PyObject_CallFunctionObjArgs(method.get(), o, nullptr)); });
      },
      method);
  // The result of __bool__ must itself be a bool; any other object is refused.
  if (!PyBool_Check(result.get())) raise_cannot_convert(result.get(), "PyBool");
  return result.get() == Py_True;
}

std::string_view to_str_view(PyObject* o) {
  // "PyString", not "str": a fixed text of the interface, kept as callers see it.
  if (!PyUnicode_Check(o)) raise_cannot_convert(o, "PyString");
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(o, &n);
  if (!p) throw_pending();
  return std::string_view(p, static_cast<size_t>(n));
}

std::string to_str(PyObject* o) { return std::string(to_str_view(o)); }

void require_sequence(PyObject* o) {
  // A str is itself a sequence, so it is refused here rather than read as a list of its
  // characters.
  if (PyUnicode_Check(o)) raise_type_error("a str cannot be converted to a list of str");
  if (!PySequence_Check(o)) raise_cannot_convert(o, "Sequence");
}

size_t bounded_length_hint(PyObject* o, size_t cap) {
  Py_ssize_t n = PySequence_Size(o);
  // Asking may fail, for example when __len__ raises. The error is discarded and 0 is used, so a
  // failing length never stops the read.
  if (n < 0) {
    PyErr_Clear();
    return 0;
  }
  return std::min(static_cast<size_t>(n), cap);
}

void require_dict(PyObject* o) {
  if (!PyDict_Check(o)) raise_cannot_convert(o, "PyDict");
}

std::vector<std::string> to_str_list(PyObject* o) {
  require_sequence(o);
  std::vector<std::string> out;
  // The reservation is at most the default cap of 4096; further elements grow the vector as they
  // arrive.
  out.reserve(bounded_length_hint(o));
  for_each_element(o, [&](PyObject* item) { out.push_back(to_str(item)); });
  return out;
}

}  // namespace velloran::py
