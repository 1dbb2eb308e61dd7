// classes AuditEvent and AuditEventType.
#include <string>

#include "governance/audit_time.h"
#include "module/classes.h"
#include "py/values.h"

namespace velloran::module {

using py::arg;
using py::check;
using py::Ref;

namespace {

// Native state of an AuditEvent: both texts are set once in event_new and afterwards only read, by
// the getters and by the repr.
struct PyAuditEvent {
  std::string event_type;
  std::string timestamp;
};

// Empty native state: AuditEventType exists only to carry its static methods, and its class
// defines no constructor.
struct PyAuditEventType {};


// AuditEvent --------------------------------------------------------------

constexpr auto kEventNew = py::signature("AuditEvent", "__new__", "event_type");

// The timestamp is not a parameter: it is taken from the local clock at the moment __new__ runs.
// Two events built in a row therefore carry their own stamps.
Ref event_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  auto a = py::bind(kEventNew, args, kwargs);
  std::string event_type = arg("event_type", a[0], py::to_str);
  // A clock or zone that cannot give a local time is a fault of the
  // platform, not of the caller's input.
  Result<std::string> stamp = enterprise::local_timestamp_now();
  // On failure no instance is made and the call ends with the clock error's message.
  if (!stamp) py::raise_internal_failure(stamp.error().message);
  return py::new_instance<PyAuditEvent>(
      type, PyAuditEvent{std::move(event_type), std::move(stamp).value()});
}

// Read-only access to the native state; callers take the borrow flag first, as event_repr does.
const PyAuditEvent& event(PyObject* self) { return py::native<PyAuditEvent>(self); }

// Holds a shared borrow while both strings are read and concatenated into the repr text.
Ref event_repr(PyObject* self) {
  py::SharedBorrow borrow(py::borrow_flag<PyAuditEvent>(self));
  const PyAuditEvent& e = event(self);
  return py::new_str("AuditEvent(type='" + e.event_type + "', timestamp='" + e.timestamp + "')");
}

// AuditEventType ----------------------------------------------------------

Ref data_access(PyObject*) { return py::new_str("data_access"); }
// Each static method returns a new str equal to its own name, e.g.
// AuditEventType.data_modification() gives "data_modification".
Ref data_modification(PyObject*) { return py::new_str("data_modification"); }
Ref policy_change(PyObject*) { return py::new_str("policy_change"); }
Ref compliance_check(PyObject*) { return py::new_str("compliance_check"); }

}  // namespace

// The ClassDef is a function-local static, so it is built once, on the first call, and reused by
// any later call.
PyTypeObject* audit_event_class() {
  static const py::ClassDef def{
      .name = "AuditEvent",
      .constructor = py::constructor<event_new>(kEventNew),
      .properties =
          {
              {"event_type", py::getter_of<&PyAuditEvent::event_type>},
              {"timestamp", py::getter_of<&PyAuditEvent::timestamp>},
          },
      .repr = &py::repr<event_repr>,
  };
  // Both properties are getters only; neither field can be set from Python.
  return py::make_class<PyAuditEvent>(def);
}

PyTypeObject* audit_event_type_class() {
  // No constructor and no instances: a namespace of event type names.
  static const py::ClassDef def{
      .name = "AuditEventType",
      .methods =
          {
              py::static_method<data_access>("data_access"),
              py::static_method<data_modification>("data_modification"),
              py::static_method<policy_change>("policy_change"),
              py::static_method<compliance_check>("compliance_check"),
          },
  };
  // Built from an empty native struct, since the class only groups the four static methods.
  return py::make_class<PyAuditEventType>(def);
}

}  // namespace velloran::module
