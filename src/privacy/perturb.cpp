#include "privacy/perturb.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "generator/numeric_range.h"

namespace velloran::privacy {

namespace {

struct Target {
  std::string entity;
  std::string field;
  std::optional<std::pair<double, double>> declared;  // Range (min, max) as written
};

std::vector<Target> collect_targets(const schema::Schema& schema) {
  using Kind = schema::FieldType::Kind;
  std::vector<Target> targets;
  for (const auto& [entity_name, entity] : schema.entities)
    for (const auto& [field_name, field] : entity.fields)
      if (field.field_type.kind == Kind::Int || field.field_type.kind == Kind::Float)
        targets.push_back(Target{entity_name, field_name, std::nullopt});
  return targets;
}

// The last Range constraint that reads as a range, per (entity, field).
void attach_declared_ranges(const schema::Schema& schema, std::vector<Target>& targets) {
  for (const schema::Constraint& c : schema.constraints) {
    if (c.constraint_type != schema::ConstraintType::Range || !c.field) continue;
    auto range = generator::parse_numeric_range(c.value);
    if (!range) continue;
    for (Target& t : targets)
      if (t.entity == c.entity && t.field == *c.field) t.declared = range;
  }
}

// A NaN bound leaves the sensitivity, the noise and the clamp undefined;
// such a range is refused before anything is charged.
Status check_declared_ranges(const schema::Schema& schema, const std::vector<Target>& targets) {
  for (const Target& t : targets) {
    if (!t.declared || !(std::isnan(t.declared->first) || std::isnan(t.declared->second)))
      continue;
    std::string text;
    for (const schema::Constraint& c : schema.constraints)
      if (c.constraint_type == schema::ConstraintType::Range && c.field && c.entity == t.entity &&
          *c.field == t.field && generator::parse_numeric_range(c.value))
        text = c.value;
    return Error{"cannot privatize " + t.entity + "." + t.field + ": its Range " + text +
                 " has a NaN bound"};
  }
  return Status::Ok();
}

double sensitivity(const Target& t, const generator::RowList& rows) {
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
  if (!any) return 1.0;
  double spread = hi - lo;
  return spread > 1.0 ? spread : 1.0;
}

double round_half_away(double x) { return std::round(x); }

// The larger of two bounds, taking +0.0 as the larger of the two zeros
// (std::max would return whichever zero came first). Neither is NaN.
double larger_bound(double a, double b) {
  if (a == b) return std::signbit(a) ? b : a;
  return a < b ? b : a;
}

}  // namespace

JsonValue store_like(const JsonValue& old, double x) {
  if (old.kind() == JsonValue::Kind::Float) {
    double y = round_half_away(x * 100.0) / 100.0;
    return std::isfinite(y) ? JsonValue::real(y) : JsonValue::null();
  }
  if (std::isnan(x)) return JsonValue::integer(0);
  double r = round_half_away(x);
  if (r >= 9223372036854775808.0) return JsonValue::integer(std::numeric_limits<int64_t>::max());
  if (r < -9223372036854775808.0) return JsonValue::integer(std::numeric_limits<int64_t>::min());
  return JsonValue::integer(static_cast<int64_t>(r));
}

namespace {

uint64_t perturb_target(const Target& t, generator::RowList& rows, double e,
                        rng::SeededRng& noise) {
  double s = sensitivity(t, rows);
  bool add_noise = std::min(e, s) > 0.0;
  double scale = (-s) / e;
  uint64_t count = 0;
  for (generator::Row& row : rows) {
    JsonValue* cell = row.find(t.field);
    if (!cell || !cell->is_number()) continue;
    double x = cell->number_as_double();
    if (add_noise) x = x + laplace_noise(noise, scale);
    if (t.declared) {
      double lo = t.declared->first;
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
  std::vector<Target> targets = collect_targets(schema);
  if (targets.empty()) return Error{"no Int/Float fields in this schema to privatize"};
  attach_declared_ranges(schema, targets);
  if (Status ranges = check_declared_ranges(schema, targets); !ranges.ok())
    return std::move(ranges).error();
  if (Status charged = budget.spend(epsilon_to_spend, 0.0); !charged.ok())
    return std::move(charged).error();

  PrivacyReport report;
  report.epsilon_spent = epsilon_to_spend;
  report.delta_spent = 0.0;
  double e = epsilon_to_spend / static_cast<double>(targets.size());
  world.tally.reset();  // the counts of generation no longer describe the rows
  for (const Target& t : targets) {
    report.fields_privatized.push_back(t.entity + "." + t.field);
    auto it = world.entities.find(t.entity);
    if (it == world.entities.end()) continue;
    report.values_perturbed += perturb_target(t, it->second, e, noise);
  }
  return report;
}

}  // namespace velloran::privacy
