#include "py/class_def.h"

#include <cstring>
#include <deque>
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

// What the interpreter keeps pointers into for as long as the type lives:
// the type's name, the method and property tables and the method docstrings.
struct TypeTables {
  std::string qualified_name;
  std::string doc;
  std::deque<std::string> method_docs;  // a deque: c_str() pointers stay put
  std::vector<PyMethodDef> methods;
  std::vector<PyGetSetDef> getset;
};
}  // namespace

PyTypeObject* create_type(const ClassDef& def, Py_ssize_t basicsize, destructor dealloc) {
  // Types live for the process, and so do their tables: never freed, so no
  // exit-time destructor can pull them from under a type still in use.
  auto* tables = new TypeTables;
  tables->qualified_name = std::string("builtins.") + def.name;
  for (const MethodDef& m : def.methods) {
    tables->method_docs.push_back(m.doc);
    tables->methods.push_back({m.name, m.impl, m.flags, tables->method_docs.back().c_str()});
  }
  tables->methods.push_back({nullptr, nullptr, 0, nullptr});
  for (const PropertyDef& p : def.properties)
    tables->getset.push_back({p.name, p.get, nullptr, nullptr, nullptr});
  tables->getset.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});

  // A class without constructor and docstring has no __doc__ at all.
  const char* doc = nullptr;
  if (def.constructor.impl || def.doc) {
    tables->doc = def.constructor.text_signature + (def.doc ? def.doc : "");
    doc = tables->doc.c_str();
  }

  std::vector<PyType_Slot> slots;
  slots.push_back({Py_tp_doc, const_cast<char*>(doc)});
  slots.push_back({Py_tp_new, reinterpret_cast<void*>(def.constructor.impl ? def.constructor.impl
                                                                            : &no_constructor)});
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(dealloc)});
  if (!def.methods.empty()) slots.push_back({Py_tp_methods, tables->methods.data()});
  if (!def.properties.empty()) slots.push_back({Py_tp_getset, tables->getset.data()});
  if (def.repr) slots.push_back({Py_tp_repr, reinterpret_cast<void*>(def.repr)});
  slots.push_back({0, nullptr});

  PyType_Spec type_spec{tables->qualified_name.c_str(), static_cast<int>(basicsize), 0,
                        Py_TPFLAGS_DEFAULT, slots.data()};
  PyObject* type = PyType_FromSpec(&type_spec);
  if (!type) throw_pending();
  return reinterpret_cast<PyTypeObject*>(type);
}

}  // namespace velloran::py
