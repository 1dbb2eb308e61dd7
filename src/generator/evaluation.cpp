#include "generator/evaluation.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "generator/numeric_range.h"
#include "generator/synthesis.h"
#include "generator/world.h"

namespace velloran::generator {

namespace {

using Kind = JsonValue::Kind;

const RowList* rows_of(const GeneratedWorld& world, const std::string& entity) {
  auto it = world.entities.find(entity);
  return it == world.entities.end() ? nullptr : &it->second;
}

// Null violations and repeats of one field over its entity's rows.
void check_field(const schema::Field& field, const RowList& rows, QualityReport& report) {
  std::unordered_set<std::string> seen;
  for (const Row& row : rows) {
    const JsonValue* cell = row.find(field.name);
    if (cell == nullptr || cell->is_null()) {
      if (!field.nullable) ++report.null_violations;
      continue;
    }
    if (field.unique && !seen.insert(identity_key(*cell)).second) ++report.uniqueness_violations;
  }
}

// How one constraint judges one cell: nullopt when the cell is not examined.
class CellRule {
 public:
  explicit CellRule(const schema::Constraint& c) : type_(c.constraint_type) {
    if (type_ == schema::ConstraintType::Range || type_ == schema::ConstraintType::Length) {
      if (auto r = parse_numeric_range(c.value)) {
        has_range_ = true;
        min_ = r->first;
        max_ = r->second;
      }
    }
    if (type_ == schema::ConstraintType::Pattern) pattern_ = compile_pattern(c.value);
  }

  std::optional<bool> violated_by(const JsonValue& cell) const {
    switch (type_) {
      case schema::ConstraintType::Range:
        if (!has_range_ || !cell.is_number()) return std::nullopt;
        return !within(cell.number_as_double());
      case schema::ConstraintType::Length:
        if (!has_range_ || cell.kind() != Kind::String) return std::nullopt;
        return !within(static_cast<double>(cell.as_string().size()));
      case schema::ConstraintType::Pattern:
        if (!pattern_ || cell.kind() != Kind::String) return std::nullopt;
        return !pattern_matches(*pattern_, cell.as_string());
      case schema::ConstraintType::Custom: return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  // Ordered comparisons: a NaN bound fails both.
  bool within(double x) const { return x >= min_ && x <= max_; }

  schema::ConstraintType type_;
  bool has_range_ = false;
  double min_ = 0, max_ = 0;
  std::shared_ptr<const re2::RE2> pattern_;
};

double fidelity(const QualityReport& r) {
  if (r.total_checks == 0) return 1.0;
  uint64_t violations = r.null_violations + r.uniqueness_violations + r.constraint_violations;
  double score = 1.0 - static_cast<double>(violations) / static_cast<double>(r.total_checks);
  return score < 0.0 ? 0.0 : score > 1.0 ? 1.0 : score;
}

}  // namespace

QualityReport evaluate_world(const schema::Schema& schema, const GeneratedWorld& world) {
  QualityReport report;
  for (const auto& [name, entity] : schema.entities) {
    const RowList* rows = rows_of(world, name);
    if (rows == nullptr) continue;
    for (const auto& [field_name, field] : entity.fields) {
      report.total_checks += rows->size();
      check_field(field, *rows, report);
    }
  }
  for (const schema::Constraint& c : schema.constraints) {
    if (!c.field) continue;
    const RowList* rows = rows_of(world, c.entity);
    if (rows == nullptr) continue;
    CellRule rule(c);
    for (const Row& row : *rows) {
      const JsonValue* cell = row.find(*c.field);
      if (cell == nullptr || cell->is_null()) continue;
      if (rule.violated_by(*cell).value_or(false)) ++report.constraint_violations;
    }
  }
  report.fidelity_score = fidelity(report);
  return report;
}

QualityReport WorldGenerator::evaluate(const GeneratedWorld& world) const {
  return evaluate_world(schema_, world);
}

}  // namespace velloran::generator
