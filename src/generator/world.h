// World generation: num_records rows for every entity of a schema, parents
// before children, held in memory (see run_driver.h for how rows are made).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "generator/entity_plan.h"
#include "generator/evaluation.h"
#include "generator/run_driver.h"
#include "schema/model.h"

namespace velloran::generator {

// Entity name to its rows.
using EntityRows = std::unordered_map<std::string, RowList>;

struct GeneratedWorld {
  EntityRows entities;  // every schema entity; iteration order unspecified
  // The names of `entities` in the order they were made, every entity after
  // the ones it draws foreign keys from: the order a database loading the
  // tables one by one with foreign keys enforced needs.
  std::vector<std::string> order;
  uint64_t seed = 0;
  uint64_t record_count = 0;  // rows over all entities
  uint64_t generation_time_ms = 0;
};

// What generate returns: the world and the report evaluate_world gives for
// its rows as they were made, counted while they were made.
struct Generation {
  GeneratedWorld world;
  QualityReport quality;
};

class WorldGenerator {
 public:
  explicit WorldGenerator(schema::Schema schema) : schema_(std::move(schema)) {}

  // num_records rows for every entity from `seed`: fails as run_generation
  // does, and also when the rows cannot be held (see reserve_rows).
  // `poll` is the run's (see RunOptions).
  Result<Generation> generate(uint64_t num_records, uint64_t seed,
                              const RunPoll& poll = {}) const;

  // evaluate_world against this generator's schema. For tests and fuzzing:
  // generate already returns the report, counted as the rows were made.
  QualityReport evaluate(const GeneratedWorld& world) const;

  const schema::Schema& schema() const { return schema_; }

 private:
  schema::Schema schema_;
};

}  // namespace velloran::generator
