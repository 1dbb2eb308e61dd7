// classes DataGovernancePolicy and DataGovernanceManager.
#include <cstdint>
#include <optional>
#include <string>

#include "governance/governance_policy.h"
#include "module/classes.h"
#include "py/values.h"

namespace velloran::module {

using py::arg;
using py::CallArgs;
using py::check;
using py::Ref;

namespace {

// A detached copy of a policy's id and name: it holds no link to the manager's store, so a later
// create_policy with the same id leaves objects already returned unchanged.
struct PyDataGovernancePolicy {
  std::string policy_id;
  std::string name;
};

// The manager's only state. create_policy writes to it and get_policy reads from it, each under
// the manager's borrow flag.
struct PyDataGovernanceManager {
  enterprise::PolicyStore store;
};


constexpr auto kPolicyNew = py::signature("DataGovernancePolicy", "__new__", "name");
constexpr auto kManagerNew = py::signature("DataGovernanceManager", "__new__");
// retention_days defaults to None, which leaves the stored record's retention unset, and
// encryption_required defaults to False.
constexpr auto kCreatePolicy =
    py::signature("DataGovernanceManager", "create_policy", "policy_id", "policy_name",
                  py::Param{"retention_days", "None"}, py::Param{"encryption_required", "False"});
constexpr auto kGetPolicy = py::signature("DataGovernanceManager", "get_policy", "policy_id");

// Always builds through data_governance_policy_class() rather than a passed type, so both manager
// methods return DataGovernancePolicy instances.
Ref new_policy_object(std::string policy_id, std::string name) {
  return py::new_instance<PyDataGovernancePolicy>(data_governance_policy_class(),
                                                  PyDataGovernancePolicy{std::move(policy_id),
                                                                         std::move(name)});
}

// DataGovernancePolicy ----------------------------------------------------

Ref policy_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  auto a = py::bind(kPolicyNew, args, kwargs);
  std::string name = arg("name", a[0], py::to_str);
  // A policy built directly from Python has an empty policy_id; only policies returned by the
  // manager carry the id they were stored under.
  return py::new_instance<PyDataGovernancePolicy>(type,
                                                  PyDataGovernancePolicy{{}, std::move(name)});
}

const PyDataGovernancePolicy& policy(PyObject* self) {
  return py::native<PyDataGovernancePolicy>(self);
}

Ref policy_repr(PyObject* self) {
  py::SharedBorrow borrow(py::borrow_flag<PyDataGovernancePolicy>(self));
  return py::new_str("DataGovernancePolicy(name='" + policy(self).name + "')");
}

// DataGovernanceManager ---------------------------------------------------

Ref manager_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  // The bound result is discarded: binding checks the call against the empty signature.
  py::bind(kManagerNew, args, kwargs);
  // No initial value is given, so the manager starts with a default-constructed, empty store.
  return py::new_instance<PyDataGovernanceManager>(type);
}

enterprise::PolicyStore& store(PyObject* self) {
  return py::native<PyDataGovernanceManager>(self).store;
}
py::BorrowFlag& manager_flag(PyObject* self) {
  return py::borrow_flag<PyDataGovernanceManager>(self);
}

// A day count kept as an unsigned 32-bit value; read as a signed 64-bit
// integer first, so that only in-range values of that type get this message.
uint32_t to_retention_days(PyObject* o) {
  // Examples: 30 gives 30; -1 and 4294967296 both give the OverflowError below, while an int
  // beyond int64 fails inside to_i64 with that converter's own message.
  int64_t days = arg("retention_days", o, py::to_i64);
  if (days < 0 || days > INT64_C(4294967295))
    py::raise(PyExc_OverflowError, "out of range integral type conversion attempted");
  return static_cast<uint32_t>(days);
}

Ref create_policy(PyObject* self, const CallArgs& call) {
  // Binding comes before the exclusive borrow; the conversions that can run caller code come after
  // it.
  auto a = py::bind(kCreatePolicy, call);
  // Held across the conversions: a caller's __index__ may reach this manager.
  py::ExclusiveBorrow borrow(manager_flag(self));
  enterprise::DataGovernancePolicy record;
  record.policy_id = arg("policy_id", a[0], py::to_str);
  record.name = arg("policy_name", a[1], py::to_str);
  // An omitted argument and an explicit None are treated alike: retention_days is left as the
  // record's default.
  if (a[2] && a[2] != Py_None) record.retention_days = to_retention_days(a[2]);
  // Omitted means false.
  record.encryption_required = a[3] ? arg("encryption_required", a[3], py::to_bool) : false;

  // The result is built before the record is moved into the store, because the move leaves
  // record's strings unspecified.
  Ref result = new_policy_object(record.policy_id, record.name);
  store(self).put(std::move(record));
  return result;
}

Ref get_policy(PyObject* self, const CallArgs& call) {
  auto a = py::bind(kGetPolicy, call);
  // A shared borrow suffices since get_policy only reads.
  py::SharedBorrow borrow(manager_flag(self));
  // The view points into the argument's own text, which outlives this call.
  std::string_view policy_id = arg("policy_id", a[0], py::to_str_view);
  const enterprise::DataGovernancePolicy* found = store(self).find(policy_id);
  // An id never stored gives None rather than an exception.
  if (!found) return py::none();
  // Each lookup returns a new object, so two calls with one id give distinct but equal-valued
  // policies.
  return new_policy_object(found->policy_id, found->name);
}

}  // namespace

PyTypeObject* data_governance_manager_class() {
  static const py::ClassDef def{
      .name = "DataGovernanceManager",
      .constructor = py::constructor<manager_new>(kManagerNew),
      .methods =
          {
              // Fixed text of the interface, "previously a no-op stub" included.
              py::method<create_policy>(
                  kCreatePolicy,
                  "Actually store a policy (previously a no-op stub) and return it."),
              py::method<get_policy>(
                  kGetPolicy,
                  "Look up a previously created policy by id. Returns `None` if it was\n"
                  "never created (rather than silently pretending one exists)."),
          },
  };
  return py::make_class<PyDataGovernanceManager>(def);
}

PyTypeObject* data_governance_policy_class() {
  static const py::ClassDef def{
      .name = "DataGovernancePolicy",
      .constructor = py::constructor<policy_new>(kPolicyNew),
      .properties =
          {
              {"policy_id", py::getter_of<&PyDataGovernancePolicy::policy_id>},
              {"name", py::getter_of<&PyDataGovernancePolicy::name>},
          },
      .repr = &py::repr<policy_repr>,
  };
  return py::make_class<PyDataGovernancePolicy>(def);
}

}  // namespace velloran::module
