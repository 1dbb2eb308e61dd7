// Quality evaluation: how well a generated world keeps to its schema.
// "Quality" here judges rows this engine made against the schema they were
// made from; the analyser of rows from elsewhere is quality/row_analysis.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "json/json_value.h"
#include "schema/model.h"

namespace velloran::text {
class Pattern;
}

namespace velloran::generator {

struct GeneratedWorld;

struct QualityReport {
  uint64_t total_checks = 0;           // fields x rows of every entity with a row list
  uint64_t null_violations = 0;        // missing or null cells of non-nullable fields
  uint64_t uniqueness_violations = 0;  // repeats within a unique field of one entity
  uint64_t constraint_violations = 0;  // cells breaking a Range, Length or Pattern
  double fidelity_score = 1.0;         // 1 - violations / total_checks, within [0, 1]
  friend bool operator==(const QualityReport&, const QualityReport&) = default;
};

// 1 - violations / total_checks within [0, 1]; 1.0 when nothing was checked.
double fidelity_of(const QualityReport& report);

// How one schema-level constraint judges one present, non-null cell: Range
// examines numbers, Length and Pattern texts. The range text is read and the
// pattern compiled once, here.
class CellRule {
 public:
  explicit CellRule(const schema::Constraint& constraint);
  // nullopt when the cell is not examined (wrong kind, no range, a pattern
  // that does not compile, Custom).
  std::optional<bool> violated_by(const JsonValue& cell) const;

 private:
  // Ordered comparisons: a NaN bound fails both.
  bool within(double x) const { return x >= min_ && x <= max_; }

  schema::ConstraintType type_;
  bool has_range_ = false;
  double min_ = 0, max_ = 0;
  std::shared_ptr<const text::Pattern> pattern_;
};

// Counts the world's cells against the schema: a first pass over every
// schema entity that has a row list (nulls and repeats, field by field), a
// second over the schema-level constraints with a field (Range on numbers,
// Length and Pattern on texts). Values are the same when their compact JSON
// texts are. Rows that are not objects, texts that are no range and patterns
// that do not compile are passed over as the rules say; nothing fails and
// nothing is drawn.
//
// The library's own calls never run this: a run counts the same report while
// it makes the rows (RunOptions::count_quality), which costs no second pass.
// This is the plain statement of the rules that the tests and the fuzz
// targets hold those counts against.
QualityReport evaluate_world(const schema::Schema& schema, const GeneratedWorld& world);

}  // namespace velloran::generator
