// Laplace perturbation of the integer and float fields of a generated world.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "generator/world.h"
#include "privacy/budget.h"
#include "rng/seeded_rng.h"
#include "schema/model.h"

namespace velloran::privacy {

struct PrivacyReport {
  std::vector<std::string> fields_privatized;  // "entity.field", in target order
  double epsilon_spent = 0.0;
  double delta_spent = 0.0;
  uint64_t values_perturbed = 0;
};

// The noise stream of a private run is seeded apart from the rows' stream,
// so the rows before noise are exactly those of a plain run with `seed`.
constexpr uint64_t kNoiseSeedMask = 0x50545259;

// One Laplace draw of scale b = -t (t is the target's (-s) / e): exactly one
// draw64, turned into u in (-0.5, 0.5) and then t * sign(u) * ln(1 - 2|u|).
double laplace_noise(rng::SeededRng& noise, double t);

// Stores a perturbed number the way the old cell was held: an old integer
// becomes the nearest integer (halves away from zero, saturated to int64,
// NaN as 0); an old float keeps two decimals (null when not finite).
JsonValue store_like(const JsonValue& old, double x);

// Perturbs every Int and Float field of every entity (schema order) with
// Laplace noise, epsilon split equally over those fields, after charging
// `budget` with epsilon_to_spend (and no delta). Refuses, charging nothing,
// when the schema has no such field, when a declared Range on one of them
// has a NaN bound, or when the budget refuses. Cells are rewritten in place
// by the kind of the old cell; declared ranges clamp the results.
Result<PrivacyReport> privatize_world(const schema::Schema& schema,
                                      generator::GeneratedWorld& world, PrivacyBudget& budget,
                                      double epsilon_to_spend, rng::SeededRng& noise);

}  // namespace velloran::privacy
