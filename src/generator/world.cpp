/*
 * Runs run_generation with a sink that keeps every entity's rows in memory, then copies the run's
 * totals and quality report into the returned Generation. begin_entity starts a fresh row list,
 * accept moves each row into it, and end_entity files the list under the entity's name and appends
 * the name to the order, so each entity's calls must come as begin, then accepts, then end.
 */
#include "generator/world.h"

#include "base/status_macros.h"

namespace velloran::generator {

namespace {

// Holds every row of every entity.
class WorldSink : public RowSink {
 public:
  explicit WorldSink(GeneratedWorld& world) : world_(world) {}

  Status begin_entity(const std::string& entity, uint64_t rows) override {
    name_ = entity;
    rows_ = RowList();
    return reserve_rows(rows_, rows, entity);
  }
  Status accept(JsonObject& row) override {
    rows_.push_back(take_row(row));
    return Status::Ok();
  }
  Status end_entity() override {
    world_.order.push_back(name_);
    world_.entities.emplace(std::move(name_), std::move(rows_));
    return Status::Ok();
  }

 private:
  GeneratedWorld& world_;
  std::string name_;
  RowList rows_;
};

}  // namespace

Result<Generation> WorldGenerator::generate(uint64_t num_records, uint64_t seed,
                                            const RunPoll& poll) const {
  Generation generation;
  WorldSink sink(generation.world);
  const RunOptions options{.num_records = num_records,
                           .seed = seed,
                           .count_quality = true,
                           .sink_time_counts = true,
                           .poll = poll};
  // A failed run returns its error before any totals are copied; the partly filled world is
  // dropped with generation.
  VL_ASSIGN_OR_RETURN(RunSummary run, run_generation(schema_, options, sink));
  generation.world.seed = seed;
  generation.world.record_count = run.record_count;
  generation.world.generation_time_ms = run.generation_time_ms;
  generation.quality = run.quality;
  return generation;
}

QualityReport WorldGenerator::evaluate(const GeneratedWorld& world) const {
  return evaluate_world(schema_, world);
}

}  // namespace velloran::generator
