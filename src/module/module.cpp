// The module initialiser: one module object per process, the classes
// registered in a fixed order, and no service to any interpreter but the
// first one that imported the module.
#include <atomic>
#include <cstdint>

#include "module/classes.h"
#include "py/values.h"

namespace velloran::module {
namespace {

// -1 means no interpreter has claimed the module yet; the first successful init stores its
// interpreter id here.
std::atomic<int64_t> g_interpreter{-1};
PyObject* g_module = nullptr;  // kept for the life of the process

// m_size 0 and no method table: the module keeps no per-module state and exposes only the classes
// added in init.
PyModuleDef g_def = {
    PyModuleDef_HEAD_INIT, "_core", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

struct ClassEntry {
  const char* name;
  PyTypeObject* (*make)();
};

// Registration order is part of the module's interface.
const ClassEntry kClasses[] = {
    {"Schema", &schema_class},
    {"WorldGenerator", &world_generator_class},
    {"DataQualityAnalyzer", &data_quality_analyzer_class},
    {"DataQualityMetrics", &data_quality_metrics_class},
    {"OutlierPattern", &outlier_pattern_class},
    {"DataGovernanceManager", &data_governance_manager_class},
    {"DataGovernancePolicy", &data_governance_policy_class},
    {"AuditEvent", &audit_event_class},
    {"AuditEventType", &audit_event_type_class},
    {"PrivacyBudget", &privacy_budget_class},
};

// Appends the name to __all__, creating that list on the first call, and then binds the class
// under the same name, so __all__ follows kClasses order.
void add_class(PyObject* module, const ClassEntry& entry) {
  PyTypeObject* type = entry.make();
  py::Ref all = py::Ref::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    // Only a missing attribute is expected; any other lookup error propagates.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) py::throw_pending();
    PyErr_Clear();
    all = py::check(PyList_New(0));
    if (PyObject_SetAttrString(module, "__all__", all.get()) < 0) py::throw_pending();
  }
  py::Ref name = py::new_str(entry.name);
  if (PyList_Append(all.get(), name.get()) < 0) py::throw_pending();
  if (PyObject_SetAttrString(module, entry.name, reinterpret_cast<PyObject*>(type)) < 0)
    py::throw_pending();
}

py::Ref init() {
  int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (id == -1) py::throw_pending();
  int64_t expected = -1;
  // On success expected stays -1; on failure it holds the stored id. Example: interpreter 0
  // imported first; re-import from 0 passes, interpreter 3 gets ImportError.
  if (!g_interpreter.compare_exchange_strong(expected, id) && expected != id) {
    py::raise(PyExc_ImportError,
              "velloran._core does not support sub-interpreters: it can only be imported by "
              "the first interpreter that loaded it in this process");
  }
  // A repeat import in the owning interpreter gets the same module object, with no class
  // registered twice.
  if (g_module) return py::Ref::borrow(g_module);

  py::Ref module = py::check(PyModule_Create(&g_def));
  for (const ClassEntry& entry : kClasses) add_class(module.get(), entry);
  // The module is released into the global, which keeps its reference for the life of the process.
  if (!g_module) g_module = module.release();
  return py::Ref::borrow(g_module);
}

}  // namespace
}  // namespace velloran::module

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__core() {
  return velloran::py::guard([] { return velloran::module::init(); });
}
