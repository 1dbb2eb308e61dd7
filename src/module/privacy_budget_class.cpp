// class PrivacyBudget: a read-only view of an epsilon/delta budget. Only
// WorldGenerator.generate_private charges it.
#include "module/classes.h"
#include "py/values.h"
#include "text/number_format.h"

namespace velloran::module {

using py::arg;
using py::check;
using py::Ref;

namespace {

// Read-only access; the class defines no method that changes the budget.
const privacy::PrivacyBudget& budget(PyObject* self) {
  return py::native<PyPrivacyBudget>(self).budget;
}
py::BorrowFlag& flag(PyObject* self) { return py::borrow_flag<PyPrivacyBudget>(self); }

// Both parameters are required.
constexpr auto kNew = py::signature("PrivacyBudget", "__new__", "epsilon", "delta");

Ref budget_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  auto a = py::bind(kNew, args, kwargs);
  double epsilon = arg("epsilon", a[0], py::to_f64);
  double delta = arg("delta", a[1], py::to_f64);
  // make_budget decides which epsilon and delta are valid; its error becomes a ValueError and no
  // instance is created.
  auto made = privacy::make_budget(epsilon, delta);
  if (!made) py::raise_value_error(std::move(made).error());
  return py::new_instance<PyPrivacyBudget>(type, PyPrivacyBudget{made.value()});
}

// Reads under a shared borrow, so a concurrent exclusive borrow of the same budget is not
// overlapped.
Ref is_exhausted(PyObject* self) {
  py::SharedBorrow borrow(flag(self));
  return py::new_bool(budget(self).is_exhausted());
}

Ref budget_repr(PyObject* self) {
  py::SharedBorrow borrow(flag(self));
  const privacy::PrivacyBudget& b = budget(self);
  // Epsilon values are printed with 4 decimals and delta values with 6, each as spent/total.
  std::string text = "PrivacyBudget(epsilon=" + text::format_fixed(b.spent_epsilon, 4) + "/" +
                     text::format_fixed(b.total_epsilon, 4) +
                     ", delta=" + text::format_fixed(b.spent_delta, 6) + "/" +
                     text::format_fixed(b.total_delta, 6) + ")";
  return py::new_str(text);
}

}  // namespace

PyTypeObject* privacy_budget_class() {
  using B = privacy::PrivacyBudget;
  // Member pointer to the held budget: each getter below reads through it and then through the
  // PrivacyBudget member.
  constexpr auto held = &PyPrivacyBudget::budget;
  static const py::ClassDef def{
      .name = "PrivacyBudget",
      .constructor = py::constructor<budget_new>(kNew),
      // Fixed text of the interface, the C++ name in it included.
      .doc = "Real epsilon-delta privacy budget: tracks how much has been spent via\n"
             "`WorldGenerator.generate_private()` and refuses to overspend. See\n"
             "`privacy::PrivacyBudget` for the accounting rules (sequential\n"
             "composition).",
      .methods = {py::method<is_exhausted>("is_exhausted")},
      .properties =
          {
              {"total_epsilon", py::getter_of<held, &B::total_epsilon>},
              {"total_delta", py::getter_of<held, &B::total_delta>},
              {"spent_epsilon", py::getter_of<held, &B::spent_epsilon>},
              {"spent_delta", py::getter_of<held, &B::spent_delta>},
              {"remaining_epsilon", py::getter_of<held, &B::remaining_epsilon>},
              {"remaining_delta", py::getter_of<held, &B::remaining_delta>},
          },
      .repr = &py::repr<budget_repr>,
  };
  // Every property is a getter, so spending happens only through the held budget's own code paths.
  return py::make_class<PyPrivacyBudget>(def);
}

}  // namespace velloran::module
