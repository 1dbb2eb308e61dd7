// classes DataGovernancePolicy and DataGovernanceManager.
#include <cstdint>
#include <optional>
#include <string>

#include "enterprise/governance_policy.h"
#include "lib/classes.h"
#include "py/values.h"

namespace velloran::lib {

using py::arg;
using py::CallArgs;
using py::check;
using py::Ref;

namespace {

// A detached snapshot of a stored record: it holds copies of the id and name, so changes to the
// store do not reach it.
struct PyDataGovernancePolicy {
  std::string policy_id;
  std::string name;
};

struct PyDataGovernanceManager {
  // Records created through create_policy live here for the manager's lifetime.
  enterprise::PolicyStore store;
};


Ref new_policy_object(std::string policy_id, std::string name) {
  // Always creates an instance of the DataGovernancePolicy class itself, whatever subclass a
  // caller may have used elsewhere.
  return py::new_instance<PyDataGovernancePolicy>(data_governance_policy_class(),
                                                  PyDataGovernancePolicy{std::move(policy_id),
                                                                         std::move(name)});
}

// DataGovernancePolicy ----------------------------------------------------

Ref policy_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const py::Signature sig{"DataGovernancePolicy.__new__()", {"name"}, 1};
  PyObject* a[1];
  py::bind(sig, args, kwargs, a);
  // Only the name is taken; policy_id stays empty for instances made this way, unlike those
  // returned by the manager.
  std::string name = arg("name", a[0], py::to_str);
  return py::new_instance<PyDataGovernancePolicy>(type,
                                                  PyDataGovernancePolicy{{}, std::move(name)});
}

const PyDataGovernancePolicy& policy(PyObject* self) {
  return py::native<PyDataGovernancePolicy>(self);
}

Ref policy_id_getter(PyObject* self) {
  py::SharedBorrow borrow(py::borrow_flag<PyDataGovernancePolicy>(self));
  return py::new_str(policy(self).policy_id);
}

Ref name_getter(PyObject* self) {
  py::SharedBorrow borrow(py::borrow_flag<PyDataGovernancePolicy>(self));
  return py::new_str(policy(self).name);
}

Ref policy_repr(PyObject* self) {
  py::SharedBorrow borrow(py::borrow_flag<PyDataGovernancePolicy>(self));
  return py::new_str("DataGovernancePolicy(name='" + policy(self).name + "')");
}

PyGetSetDef kPolicyGetters[] = {
    VELLORAN_GETTER("policy_id", policy_id_getter),
    VELLORAN_GETTER("name", name_getter),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// DataGovernanceManager ---------------------------------------------------

Ref manager_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  // Takes no arguments; bind still rejects any that are passed.
  static const py::Signature sig{"DataGovernanceManager.__new__()", {}, 0};
  py::bind(sig, args, kwargs, nullptr);
  return py::new_instance<PyDataGovernanceManager>(type);
}

// Both accessors assume self is a DataGovernanceManager instance.
enterprise::PolicyStore& store(PyObject* self) {
  return py::native<PyDataGovernanceManager>(self).store;
}
py::BorrowFlag& manager_flag(PyObject* self) {
  return py::borrow_flag<PyDataGovernanceManager>(self);
}

// A day count kept as an unsigned 32-bit value; read as a signed 64-bit
// integer first, so that only in-range values of that type get this message.
uint32_t to_retention_days(PyObject* o) {
  // Reading as int64 first lets to_i64 report values outside that type; the bound 4294967295 is
  // the largest uint32_t, so for example 4294967296 or -1 gets the overflow message here.
  int64_t days = arg("retention_days", o, py::to_i64);
  if (days < 0 || days > INT64_C(4294967295))
    py::raise(PyExc_OverflowError, "out of range integral type conversion attempted");
  return static_cast<uint32_t>(days);
}

Ref create_policy(PyObject* self, const CallArgs& call) {
  // The first two names are required; retention_days and encryption_required may be omitted.
  static const py::Signature sig{
      "DataGovernanceManager.create_policy()",
      {"policy_id", "policy_name", "retention_days", "encryption_required"},
      2};
  PyObject* a[4];
  py::bind(sig, call, a);
  // Held across the conversions: a caller's __index__ may reach this manager.
  py::ExclusiveBorrow borrow(manager_flag(self));
  enterprise::DataGovernancePolicy record;
  record.policy_id = arg("policy_id", a[0], py::to_str);
  record.name = arg("policy_name", a[1], py::to_str);
  // An omitted or None retention_days leaves the record's default untouched.
  if (a[2] && a[2] != Py_None) record.retention_days = to_retention_days(a[2]);
  // An omitted flag means false.
  record.encryption_required = a[3] ? arg("encryption_required", a[3], py::to_bool) : false;

  // The result is built from copies before record is moved into the store, since the move would
  // leave its strings unusable.
  Ref result = new_policy_object(record.policy_id, record.name);
  store(self).put(std::move(record));
  return result;
}

Ref get_policy(PyObject* self, const CallArgs& call) {
  static const py::Signature sig{"DataGovernanceManager.get_policy()", {"policy_id"}, 1};
  PyObject* a[1];
  py::bind(sig, call, a);
  py::SharedBorrow borrow(manager_flag(self));
  // The view is read while the argument object is still held by the call.
  std::string_view policy_id = arg("policy_id", a[0], py::to_str_view);
  const enterprise::DataGovernancePolicy* found = store(self).find(policy_id);
  // Returns the None singleton through a borrowed reference when no record matches.
  if (!found) return Ref::borrow(Py_None);
  // Each lookup builds a new policy object, so two calls for the same id give equal but distinct
  // objects.
  return new_policy_object(found->policy_id, found->name);
}

PyMethodDef kManagerMethods[] = {
    VELLORAN_METHOD("create_policy", create_policy,
                    "create_policy($self, policy_id, policy_name, retention_days=None, "
                    "encryption_required=False)\n--\n\n"
                    "Actually store a policy (previously a no-op stub) and return it."),
    VELLORAN_METHOD("get_policy", get_policy,
                    "get_policy($self, policy_id)\n--\n\n"
                    "Look up a previously created policy by id. Returns `None` if it was\n"
                    "never created (rather than silently pretending one exists)."),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// Both class functions keep their spec in a function-local static and pass it to make_class on
// each call.
PyTypeObject* data_governance_manager_class() {
  static const py::ClassSpec spec{"builtins.DataGovernanceManager",
                                  "DataGovernanceManager()\n--\n\n",
                                  kManagerMethods,
                                  nullptr,
                                  &py::constructor<manager_new>,
                                  nullptr,
                                  sizeof(py::Object<PyDataGovernanceManager>),
                                  &py::dealloc<PyDataGovernanceManager>};
  return py::make_class<PyDataGovernanceManager>(spec);
}

PyTypeObject* data_governance_policy_class() {
  static const py::ClassSpec spec{"builtins.DataGovernancePolicy",
                                  "DataGovernancePolicy(name)\n--\n\n",
                                  nullptr,
                                  kPolicyGetters,
                                  &py::constructor<policy_new>,
                                  &py::repr<policy_repr>,
                                  sizeof(py::Object<PyDataGovernancePolicy>),
                                  &py::dealloc<PyDataGovernancePolicy>};
  return py::make_class<PyDataGovernancePolicy>(spec);
}

}  // namespace velloran::lib
