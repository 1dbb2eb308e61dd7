/*
 * Recounts a world's quality from its rows alone. The first pass goes per schema entity, checking
 * every field of every row for missing or null cells and, in unique fields, for repeated identity
 * keys. The second pass applies each field-level schema constraint through a CellRule to that
 * entity's rows. Schema entities absent from the world are skipped, and world entities absent from
 * the schema are never read. The fidelity score is derived last from the three counts.
 */
#include "generator/evaluation.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "base/identity_set.h"
#include "schema/numeric_range.h"
#include "pattern/pattern.h"
#include "generator/world.h"

namespace velloran::generator {

namespace {

using Kind = JsonValue::Kind;

const RowList* rows_of(const GeneratedWorld& world, const std::string& entity) {
  auto it = world.entities.find(entity);
  return it == world.entities.end() ? nullptr : &it->second;
}

// The cell of `field` in `row`: nullptr when the row is no object or lacks
// it. Rows of one entity usually share their layout, so the member index
// found last time is tried first.
const JsonValue* cell_of(const Row& row, const std::string& field, size_t& hint) {
  if (row.kind() != Kind::Object) return nullptr;
  const JsonObject& members = row.as_object();
  // Fast path: rows made from one plan put a field in the same member index, so the binary search
  // is usually skipped.
  if (hint < members.size() && members[hint].key == field) return &members[hint].value;
  // Assumes members sorted by key. In an unsorted row a present field can be missed and then
  // counts as null.
  auto it = std::lower_bound(members.begin(), members.end(), field,
                             [](const JsonMember& m, const std::string& k) { return m.key < k; });
  if (it == members.end() || it->key != field) return nullptr;
  hint = static_cast<size_t>(it - members.begin());
  return &it->value;
}

// Null violations and repeats over one entity's rows. The counts are those
// of a pass per field: each unique field has its own set.
void check_entity(const schema::Entity& entity, const RowList& rows, QualityReport& report) {
  // Each field keeps its own hint and its own set of seen keys, so repeats are only counted within
  // one field.
  struct FieldCheck {
    const schema::Field* field;
    size_t hint = 0;
    IdentitySet seen;
  };
  std::vector<FieldCheck> checks;
  checks.reserve(entity.fields.size());
  for (const auto& [name, field] : entity.fields) {
    checks.push_back(FieldCheck{&field});
    if (field.unique) checks.back().seen.reserve(rows.size());
  }
  // Every field of every row counts as a check, whether or not it is nullable or unique. For
  // example, 3 fields and 10 rows give 30.
  report.total_checks += static_cast<uint64_t>(rows.size()) * checks.size();
  std::string key;
  for (const Row& row : rows) {
    for (FieldCheck& check : checks) {
      const JsonValue* cell = cell_of(row, check.field->name, check.hint);
      // A missing member is judged like a null.
      if (cell == nullptr || cell->is_null()) {
        if (!check.field->nullable) ++report.null_violations;
        continue;
      }
      if (!check.field->unique) continue;
      key.clear();
      append_identity_key(*cell, key);
      // The first occurrence inserts and is not counted. A key appearing three times adds 2.
      if (!check.seen.insert(key)) ++report.uniqueness_violations;
    }
  }
}

}  // namespace

double fidelity_of(const QualityReport& r) {
  if (r.total_checks == 0) return 1.0;
  uint64_t violations = r.null_violations + r.uniqueness_violations + r.constraint_violations;
  double score = 1.0 - static_cast<double>(violations) / static_cast<double>(r.total_checks);
  // Constraint checks add to the violations but not to total_checks, so the ratio can exceed 1.
  // For example, 10 checks with 8 nulls and 5 constraint hits give -0.3, clamped to 0.
  return score < 0.0 ? 0.0 : score > 1.0 ? 1.0 : score;
}

CellRule::CellRule(const schema::Constraint& c) : type_(c.constraint_type) {
  if (type_ == schema::ConstraintType::Range || type_ == schema::ConstraintType::Length) {
    // Length reuses the numeric range text. An unparsable text leaves has_range_ false, so no cell
    // is examined.
    if (auto r = schema::parse_numeric_range(c.value)) {
      has_range_ = true;
      min_ = r->first;
      max_ = r->second;
    }
  }
  // A pattern that does not compile leaves pattern_ empty, and violated_by then returns nullopt.
  if (type_ == schema::ConstraintType::Pattern) pattern_ = text::Pattern::compile(c.value);
}

std::optional<bool> CellRule::violated_by(const JsonValue& cell) const {
  switch (type_) {
    case schema::ConstraintType::Range:
      if (!has_range_ || !cell.is_number()) return std::nullopt;
      return !within(cell.number_as_double());
    case schema::ConstraintType::Length:
      if (!has_range_ || cell.kind() != Kind::String) return std::nullopt;
      // Length is measured in bytes of the stored string.
      return !within(static_cast<double>(cell.as_string().size()));
    case schema::ConstraintType::Pattern:
      if (!pattern_ || cell.kind() != Kind::String) return std::nullopt;
      return !pattern_->matches(cell.as_string());
    case schema::ConstraintType::Custom: return std::nullopt;
  }
  // Only reached for a type value outside the listed enumerators.
  return std::nullopt;
}

QualityReport evaluate_world(const schema::Schema& schema, const GeneratedWorld& world) {
  QualityReport report;
  for (const auto& [name, entity] : schema.entities) {
    const RowList* rows = rows_of(world, name);
    if (rows == nullptr) continue;
    check_entity(entity, *rows, report);
  }
  for (const schema::Constraint& c : schema.constraints) {
    // Constraints on a whole entity have no cell to judge.
    if (!c.field) continue;
    const RowList* rows = rows_of(world, c.entity);
    if (rows == nullptr) continue;
    CellRule rule(c);
    size_t hint = 0;
    for (const Row& row : *rows) {
      const JsonValue* cell = cell_of(row, *c.field, hint);
      if (cell == nullptr || cell->is_null()) continue;
      // Unexamined cells (nullopt) count as kept.
      if (rule.violated_by(*cell).value_or(false)) ++report.constraint_violations;
    }
  }
  report.fidelity_score = fidelity_of(report);
  return report;
}

}  // namespace velloran::generator
