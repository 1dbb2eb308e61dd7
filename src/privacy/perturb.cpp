/*
 * Adds Laplace noise to every Int and Float field of a generated world and charges the budget for
 * it. privatize_world collects one Target per numeric field with its declared Range if any,
 * refuses NaN ranges, charges epsilon once and splits it evenly across the targets. perturb_target
 * derives each field's sensitivity, adds noise scaled by sensitivity over the per-field epsilon,
 * clamps to the Range and writes the value back in the cell's old kind. Noise is drawn from the
 * one SeededRng in target order, then row order.
 */
#include "privacy/perturb.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "base/status_macros.h"
#include "generator/number_values.h"
#include "schema/numeric_range.h"

namespace velloran::privacy {

namespace {

struct Target {
  std::string entity;
  std::string field;
  std::optional<std::pair<double, double>> declared;  // Range (min, max) as written
  // Points into the map given to collect_targets(), so that map must outlive the Target.
  const std::string* declared_text = nullptr;          // that Range's text
};

std::vector<Target> collect_targets(const schema::Schema& schema,
                                    const schema::FieldMap<schema::DeclaredRange>& ranges) {
  using Kind = schema::FieldType::Kind;
  std::vector<Target> targets;
  for (const auto& [entity_name, entity] : schema.entities)
    for (const auto& [field_name, field] : entity.fields) {
      if (field.field_type.kind != Kind::Int && field.field_type.kind != Kind::Float) continue;
      Target& t = targets.emplace_back(Target{entity_name, field_name, std::nullopt, nullptr});
      auto range = ranges.find(schema::FieldKey{entity_name, field_name});
      if (range == ranges.end()) continue;
      t.declared = range->second.bounds;
      t.declared_text = &range->second.text;
    }
  return targets;
}

// A NaN bound leaves the sensitivity, the noise and the clamp undefined;
// such a range is refused before anything is charged.
Status check_declared_ranges(const std::vector<Target>& targets) {
  for (const Target& t : targets) {
    if (!t.declared) continue;
    if (!std::isnan(t.declared->first) && !std::isnan(t.declared->second)) continue;
    return Error{"cannot privatize " + t.entity + "." + t.field + ": its Range " +
                 *t.declared_text + " has a NaN bound"};
  }
  return Status::Ok();
}

double sensitivity(const Target& t, const generator::RowList& rows) {
  // A Range written high to low still has a positive width: (10, 0) gives 10.
  if (t.declared) return std::fabs(t.declared->second - t.declared->first);
  bool any = false;
  double lo = 0, hi = 0;
  for (const generator::Row& row : rows) {
    const JsonValue* cell = row.find(t.field);
    if (!cell || !cell->is_number()) continue;
    double x = cell->number_as_double();
    if (!any || x < lo) lo = x;
    if (!any || x > hi) hi = x;
    any = true;
  }
  // Otherwise the observed spread, at least 1: values 3 and 7 give 4, values 2 and 2.5 give 1, and
  // a field with no numeric cell gives 1.
  if (!any) return 1.0;
  double spread = hi - lo;
  return spread > 1.0 ? spread : 1.0;
}

// The larger of two bounds, taking +0.0 as the larger of the two zeros
// (std::max would return whichever zero came first). Neither is NaN.
double larger_bound(double a, double b) {
  if (a == b) return std::signbit(a) ? b : a;
  return a < b ? b : a;
}

}  // namespace

JsonValue store_like(const JsonValue& old, double x) {
  // The old cell's kind decides the new one, so an Int field stays integral after noise.
  if (old.kind() == JsonValue::Kind::Float) return generator::two_decimal_float(x);
  // Rounded halves away from zero, then saturated like a generated Int.
  return JsonValue::integer(generator::truncate_to_i64(std::round(x)));
}

namespace {

uint64_t perturb_target(const Target& t, generator::RowList& rows, double e,
                        rng::SeededRng& noise) {
  double s = sensitivity(t, rows);
  // With a zero per-field epsilon or sensitivity no noise is added, yet values are still clamped,
  // rewritten and counted.
  bool add_noise = std::min(e, s) > 0.0;
  // Negative because log(1 - 2|u|) is never positive: with s = 10, e = 1 and u = 0.25 the noise is
  // (-10)(log 0.5) ≈ +6.93.
  double scale = (-s) / e;
  uint64_t count = 0;
  for (generator::Row& row : rows) {
    JsonValue* cell = row.find(t.field);
    if (!cell || !cell->is_number()) continue;
    double x = cell->number_as_double();
    if (add_noise) x = x + laplace_noise(noise, scale);
    if (t.declared) {
      double lo = t.declared->first;
      // hi is never below lo, so the two clamps never cross.
      double hi = larger_bound(t.declared->first, t.declared->second);
      if (x < lo) x = lo;
      if (x > hi) x = hi;
    }
    *cell = store_like(*cell, x);
    ++count;
  }
  return count;
}

}  // namespace

double laplace_noise(rng::SeededRng& noise, double t) {
  constexpr double kSpan = 1.0 - 0x1p-51;    // 0.9999999999999996
  constexpr double kShift = -0.5 + 0x1p-52;  // -0.4999999999999998
  constexpr double kLimit = 0.5 - 0x1p-52;   // never reached: the largest u is below it
  double u;
  do {
    double f = noise.unit();
    double scaled = f * kSpan;  // rounded before the sum: no fused multiply-add
    u = scaled + kShift;
  } while (!(u < kLimit));
  double sign = std::copysign(1.0, u);
  return (t * sign) * std::log(1.0 - (std::fabs(u) + std::fabs(u)));
}

Result<PrivacyReport> privatize_world(const schema::Schema& schema,
                                      generator::GeneratedWorld& world, PrivacyBudget& budget,
                                      double epsilon_to_spend, rng::SeededRng& noise) {
  const schema::FieldMap<schema::DeclaredRange> ranges = schema::declared_ranges(schema.constraints);
  std::vector<Target> targets = collect_targets(schema, ranges);
  if (targets.empty()) return Error{"no Int/Float fields in this schema to privatize"};
  VL_RETURN_IF_ERROR(check_declared_ranges(targets));
  // All checks run before this single charge, so a refusal leaves the budget untouched.
  VL_RETURN_IF_ERROR(budget.spend(epsilon_to_spend, 0.0));

  PrivacyReport report;
  report.epsilon_spent = epsilon_to_spend;
  report.delta_spent = 0.0;
  // Even split: epsilon 1.0 over 4 fields gives 0.25 each.
  double e = epsilon_to_spend / static_cast<double>(targets.size());
  for (const Target& t : targets) {
    report.fields_privatized.push_back(t.entity + "." + t.field);
    auto it = world.entities.find(t.entity);
    // A field whose entity has no rows is still reported as privatized but perturbs nothing.
    if (it == world.entities.end()) continue;
    report.values_perturbed += perturb_target(t, it->second, e, noise);
  }
  return report;
}

}  // namespace velloran::privacy
