// class PrivacyBudget: a read-only view of an epsilon/delta budget. Only
// WorldGenerator.generate_private charges it.
#include "lib/classes.h"
#include "py/values.h"
#include "text/number_format.h"

namespace velloran::lib {

using py::arg;
using py::check;
using py::Ref;

namespace {

// Assumes self is a PrivacyBudget instance.
const privacy::PrivacyBudget& budget(PyObject* self) {
  return py::native<PyPrivacyBudget>(self).budget;
}
// Every reader below takes a shared borrow on this flag before touching the budget.
py::BorrowFlag& flag(PyObject* self) { return py::borrow_flag<PyPrivacyBudget>(self); }

Ref budget_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const py::Signature sig{"PrivacyBudget.__new__()", {"epsilon", "delta"}, 2};
  PyObject* a[2];
  py::bind(sig, args, kwargs, a);
  double epsilon = arg("epsilon", a[0], py::to_f64);
  double delta = arg("delta", a[1], py::to_f64);
  // make_budget decides which epsilon and delta are accepted; a rejection becomes a ValueError
  // carrying its message, and no instance is made.
  auto made = privacy::make_budget(epsilon, delta);
  if (!made) py::raise_value_error(std::move(made).error());
  return py::new_instance<PyPrivacyBudget>(type, PyPrivacyBudget{made.value()});
}

// One getter template instantiated per field; Read is a compile-time function pointer, so each
// property is a distinct function.
template <double (*Read)(const privacy::PrivacyBudget&)>
Ref read_float(PyObject* self) {
  py::SharedBorrow borrow(flag(self));
  return py::new_f64(Read(budget(self)));
}

// Plain adapters, so fields and computed values share the read_float signature.
double total_epsilon(const privacy::PrivacyBudget& b) { return b.total_epsilon; }
double total_delta(const privacy::PrivacyBudget& b) { return b.total_delta; }
double spent_epsilon(const privacy::PrivacyBudget& b) { return b.spent_epsilon; }
double spent_delta(const privacy::PrivacyBudget& b) { return b.spent_delta; }
// Remaining amounts are computed by the budget itself rather than stored.
double remaining_epsilon(const privacy::PrivacyBudget& b) { return b.remaining_epsilon(); }
double remaining_delta(const privacy::PrivacyBudget& b) { return b.remaining_delta(); }

Ref is_exhausted(PyObject* self) {
  py::SharedBorrow borrow(flag(self));
  // The budget decides exhaustion; this only reports it.
  return py::new_bool(budget(self).is_exhausted());
}

Ref budget_repr(PyObject* self) {
  py::SharedBorrow borrow(flag(self));
  const privacy::PrivacyBudget& b = budget(self);
  // Epsilon is shown as spent/total with four decimals and delta with six.
  std::string text = "PrivacyBudget(epsilon=" + text::format_fixed(b.spent_epsilon, 4) + "/" +
                     text::format_fixed(b.total_epsilon, 4) +
                     ", delta=" + text::format_fixed(b.spent_delta, 6) + "/" +
                     text::format_fixed(b.total_delta, 6) + ")";
  return py::new_str(text);
}

// Only is_exhausted is a method; every number is a read-only property, with no setters.
PyMethodDef kMethods[] = {
    VELLORAN_NOARGS("is_exhausted", is_exhausted, "is_exhausted($self)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kProperties[] = {
    VELLORAN_GETTER("total_epsilon", read_float<total_epsilon>),
    VELLORAN_GETTER("total_delta", read_float<total_delta>),
    VELLORAN_GETTER("spent_epsilon", read_float<spent_epsilon>),
    VELLORAN_GETTER("spent_delta", read_float<spent_delta>),
    VELLORAN_GETTER("remaining_epsilon", read_float<remaining_epsilon>),
    VELLORAN_GETTER("remaining_delta", read_float<remaining_delta>),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// The class offers no way to change the budget; per the header comment, only generate_private
// charges it.
PyTypeObject* privacy_budget_class() {
  static const py::ClassSpec spec{
      "builtins.PrivacyBudget",
      "PrivacyBudget(epsilon, delta)\n--\n\n"
      "Real epsilon-delta privacy budget: tracks how much has been spent via\n"
      "`WorldGenerator.generate_private()` and refuses to overspend. See\n"
      "`privacy::PrivacyBudget` for the accounting rules (sequential\n"
      "composition).",
      kMethods,
      kProperties,
      &py::constructor<budget_new>,
      &py::repr<budget_repr>,
      sizeof(py::Object<PyPrivacyBudget>),
      &py::dealloc<PyPrivacyBudget>};
  return py::make_class<PyPrivacyBudget>(spec);
}

}  // namespace velloran::lib
