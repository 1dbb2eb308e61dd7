// The Python classes of the module, each created on first registration and
// kept for the life of the process. Native structures are named after their
// class with a "Py" prefix.
#pragma once

#include "py/class_def.h"
#include "generator/world.h"
#include "privacy/budget.h"
#include "schema/model.h"

namespace velloran::module {

struct PySchema {
  schema::Schema schema;
};

PyTypeObject* schema_class();

struct PyWorldGenerator {
  generator::WorldGenerator generator;
};

PyTypeObject* world_generator_class();

struct PyPrivacyBudget {
  privacy::PrivacyBudget budget;
};

PyTypeObject* privacy_budget_class();

// Data quality analysis (quality_classes.cpp).
PyTypeObject* data_quality_analyzer_class();
PyTypeObject* data_quality_metrics_class();
PyTypeObject* outlier_pattern_class();

// Governance and audit (governance_classes.cpp, audit_classes.cpp).
PyTypeObject* data_governance_manager_class();
PyTypeObject* data_governance_policy_class();
PyTypeObject* audit_event_class();
PyTypeObject* audit_event_type_class();

}  // namespace velloran::module
