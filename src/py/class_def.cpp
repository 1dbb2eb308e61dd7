#include "py/class_def.h"

#include <cstring>
#include <string>
#include <vector>

namespace velloran::py {

namespace {
PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*) {
  return guard([&]() -> Ref {
    Ref name = check(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__name__"));
    raise_type_error("No constructor defined for " + str_of(name.get()));
  });
}
}  // namespace

PyTypeObject* create_type(const ClassSpec& spec) {
  std::vector<PyType_Slot> slots;
  slots.push_back({Py_tp_doc, const_cast<char*>(spec.doc)});
  slots.push_back({Py_tp_new, reinterpret_cast<void*>(spec.tp_new ? spec.tp_new : &no_constructor)});
  if (spec.tp_dealloc) slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(spec.tp_dealloc)});
  if (spec.methods) slots.push_back({Py_tp_methods, spec.methods});
  if (spec.getset) slots.push_back({Py_tp_getset, spec.getset});
  if (spec.tp_repr) slots.push_back({Py_tp_repr, reinterpret_cast<void*>(spec.tp_repr)});
  slots.push_back({0, nullptr});

  PyType_Spec type_spec{spec.qualified_name, static_cast<int>(spec.basicsize), 0,
                        Py_TPFLAGS_DEFAULT, slots.data()};
  PyObject* type = PyType_FromSpec(&type_spec);
  if (!type) throw_pending();
  return reinterpret_cast<PyTypeObject*>(type);
}

}  // namespace velloran::py
