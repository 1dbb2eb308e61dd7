#include "py/errors.h"

namespace velloran::py {

void throw_pending() {
  if (!PyErr_Occurred())
    PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
  throw PythonError{};
}

void raise(PyObject* exc_type, const std::string& message) {
  Ref text = Ref::steal(PyUnicode_FromStringAndSize(message.data(), message.size()));
  if (text) PyErr_SetObject(exc_type, text.get());
  throw PythonError{};
}

void raise_type_error(const std::string& message) { raise(PyExc_TypeError, message); }

PyObject* value_error(Error error) {
  Ref text = Ref::steal(PyUnicode_FromStringAndSize(error.message.data(), error.message.size()));
  if (!text) return nullptr;
  return PyObject_CallFunctionObjArgs(PyExc_ValueError, text.get(), nullptr);
}

void raise_value_error(Error error) {
  Ref exc = Ref::steal(value_error(std::move(error)));
  if (exc) PyErr_SetObject(PyExc_ValueError, exc.get());
  throw PythonError{};
}

namespace {
PyObject* internal_failure_type() {
  // Created once per process and kept; derived directly from BaseException
  // so that ordinary `except Exception` handlers do not swallow it.
  static PyObject* type = PyErr_NewExceptionWithDoc(
      "velloran.InternalFailure", "An unexpected failure inside the native library.",
      PyExc_BaseException, nullptr);
  return type;
}
}  // namespace

void set_internal_failure(std::string_view message) {
  PyObject* type = internal_failure_type();
  if (!type) return;  // the pending error from creating the type stands
  Ref text = Ref::steal(PyUnicode_FromStringAndSize(message.data(), message.size()));
  if (text) PyErr_SetObject(type, text.get());
}

void raise_internal_failure(std::string_view message) {
  set_internal_failure(message);
  throw PythonError{};
}

std::string str_of(PyObject* o) {
  Ref s = check(PyObject_Str(o));
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s.get(), &n);
  if (!p) throw_pending();
  return std::string(p, static_cast<size_t>(n));
}

std::string type_qualname(PyObject* o) {
  Ref name = Ref::steal(
      PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(o)), "__qualname__"));
  if (!name || !PyUnicode_Check(name.get())) {
    PyErr_Clear();
    return "<unknown>";
  }
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(name.get(), &n);
  if (!p) {
    PyErr_Clear();
    return "<unknown>";
  }
  return std::string(p, static_cast<size_t>(n));
}

namespace {
// A str as UTF-8 with lone surrogates passed through and anything that is
// then not UTF-8 replaced by U+FFFD; false (nothing pending) when even that
// fails.
bool lossy_utf8(PyObject* s, std::string& out) {
  Ref bytes = Ref::steal(PyUnicode_AsEncodedString(s, "utf-8", "surrogatepass"));
  if (!bytes) {
    PyErr_Clear();
    return false;
  }
  Ref fixed = Ref::steal(PyUnicode_DecodeUTF8(PyBytes_AsString(bytes.get()),
                                              PyBytes_Size(bytes.get()), "replace"));
  if (!fixed) {
    PyErr_Clear();
    return false;
  }
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(fixed.get(), &n);
  if (!p) {
    PyErr_Clear();
    return false;
  }
  out.assign(p, static_cast<size_t>(n));
  return true;
}

bool lossy_str(PyObject* value, std::string& out) {
  Ref s = Ref::steal(PyObject_Str(value));
  if (!s) {
    PyErr_Clear();
    return false;
  }
  return lossy_utf8(s.get(), out);
}

// The class's __qualname__ as it stands, the empty one included; only a
// class whose __qualname__ cannot be read as a str at all gives "<unknown>".
std::string qualname_text(PyObject* type) {
  Ref qual = Ref::steal(PyObject_GetAttrString(type, "__qualname__"));
  std::string text;
  if (qual && PyUnicode_Check(qual.get()) && lossy_utf8(qual.get(), text)) return text;
  PyErr_Clear();
  return "<unknown>";
}
}  // namespace

std::string take_pending_as_text() {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  if (!type) {
    return "SystemError: attempted to fetch exception but none was set";
  }
  PyErr_NormalizeException(&type, &value, &tb);
  Ref t = Ref::steal(type), v = Ref::steal(value), b = Ref::steal(tb);
  // Both the class's __qualname__ and the exception's str() may run Python code.
  std::string text = run_python([&] { return qualname_text(t.get()); }, t, v, b);
  text.append(": ");
  std::string s;
  if (v && run_python([&] { return lossy_str(v.get(), s); }, t, v, b)) {
    text.append(s);
  } else {
    text.append("<exception str() failed>");
  }
  return text;
}

}  // namespace velloran::py
