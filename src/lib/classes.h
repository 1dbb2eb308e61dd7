// The Python classes of the module, each created on first registration and
// kept for the life of the process. Native structures are named after their
// class with a "Py" prefix.
#pragma once

#include "py/class_def.h"
#include "privacy/budget.h"
#include "schema/model.h"

namespace velloran::lib {

struct PySchema {
  schema::Schema schema;
};

PyTypeObject* schema_class();

struct PyPrivacyBudget {
  privacy::PrivacyBudget budget;
};

PyTypeObject* privacy_budget_class();

}  // namespace velloran::lib
