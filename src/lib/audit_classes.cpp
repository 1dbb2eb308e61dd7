// classes AuditEvent and AuditEventType.
#include <string>

#include "enterprise/audit_time.h"
#include "lib/classes.h"
#include "py/values.h"

namespace velloran::lib {

using py::arg;
using py::check;
using py::Ref;

namespace {

// Both fields are fixed when the instance is made; the getters and repr only read them.
struct PyAuditEvent {
  std::string event_type;
  std::string timestamp;
};

// Empty: the class exposes only static methods.
struct PyAuditEventType {};


// AuditEvent --------------------------------------------------------------

Ref event_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  // One parameter, required, accepted positionally or by keyword.
  static const py::Signature sig{"AuditEvent.__new__()", {"event_type"}, 1};
  PyObject* a[1];
  py::bind(sig, args, kwargs, a);
  std::string event_type = arg("event_type", a[0], py::to_str);
  // A clock or zone that cannot give a local time is a fault of the
  // platform, not of the caller's input.
  Result<std::string> stamp = enterprise::local_timestamp_now();
  // A failed clock read raises before any instance exists; on success the timestamp is taken once,
  // at construction, and never changes.
  if (!stamp) py::raise_internal_failure(stamp.error().message);
  return py::new_instance<PyAuditEvent>(
      type, PyAuditEvent{std::move(event_type), std::move(stamp).value()});
}

const PyAuditEvent& event(PyObject* self) { return py::native<PyAuditEvent>(self); }

Ref event_type_getter(PyObject* self) {
  // The shared borrow is held for the read so the native state is not altered underneath it.
  py::SharedBorrow borrow(py::borrow_flag<PyAuditEvent>(self));
  return py::new_str(event(self).event_type);
}

Ref timestamp_getter(PyObject* self) {
  py::SharedBorrow borrow(py::borrow_flag<PyAuditEvent>(self));
  return py::new_str(event(self).timestamp);
}

Ref event_repr(PyObject* self) {
  py::SharedBorrow borrow(py::borrow_flag<PyAuditEvent>(self));
  const PyAuditEvent& e = event(self);
  // For example, AuditEvent(type='data_access', timestamp=...) with the stored texts put between
  // the quotes unchanged.
  return py::new_str("AuditEvent(type='" + e.event_type + "', timestamp='" + e.timestamp + "')");
}

PyGetSetDef kEventGetters[] = {
    VELLORAN_GETTER("event_type", event_type_getter),
    VELLORAN_GETTER("timestamp", timestamp_getter),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// AuditEventType ----------------------------------------------------------

Ref data_access(PyObject*) { return py::new_str("data_access"); }
// Each static method returns a new str holding its own name, so its result can be passed straight
// to AuditEvent as event_type.
Ref data_modification(PyObject*) { return py::new_str("data_modification"); }
Ref policy_change(PyObject*) { return py::new_str("policy_change"); }
Ref compliance_check(PyObject*) { return py::new_str("compliance_check"); }

PyMethodDef kEventTypeMethods[] = {
    VELLORAN_STATIC_NOARGS("data_access", data_access, "data_access()\n--\n\n"),
    VELLORAN_STATIC_NOARGS("data_modification", data_modification,
                           "data_modification()\n--\n\n"),
    VELLORAN_STATIC_NOARGS("policy_change", policy_change, "policy_change()\n--\n\n"),
    VELLORAN_STATIC_NOARGS("compliance_check", compliance_check, "compliance_check()\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// The spec is a function-local static, built once and handed to make_class on every call.
PyTypeObject* audit_event_class() {
  static const py::ClassSpec spec{"builtins.AuditEvent",
                                  "AuditEvent(event_type)\n--\n\n",
                                  nullptr,
                                  kEventGetters,
                                  &py::constructor<event_new>,
                                  &py::repr<event_repr>,
                                  sizeof(py::Object<PyAuditEvent>),
                                  &py::dealloc<PyAuditEvent>};
  return py::make_class<PyAuditEvent>(spec);
}

PyTypeObject* audit_event_type_class() {
  // No constructor and no instances: a namespace of event type names.
  static const py::ClassSpec spec{"builtins.AuditEventType",
                                  nullptr,
                                  kEventTypeMethods,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  sizeof(py::Object<PyAuditEventType>),
                                  &py::dealloc<PyAuditEventType>};
  return py::make_class<PyAuditEventType>(spec);
}

}  // namespace velloran::lib
