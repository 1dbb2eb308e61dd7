#include "generator/run_driver.h"

#include <new>
#include <stdexcept>

#include "base/clock.h"
#include "base/status_macros.h"

namespace velloran::generator {

namespace {

// The drawn-from columns of one entity while its rows are made.
struct ColumnCollector {
  std::vector<const std::string*> fields;
  std::vector<Column> columns;
  std::vector<size_t> slots;  // of each field in the plan's rows

  Status open(const RunSetup& setup, const std::string& entity, uint64_t rows) {
    auto drawn = setup.drawn_from.find(entity);
    if (drawn == setup.drawn_from.end()) return Status::Ok();
    for (const std::string& field : drawn->second) fields.push_back(&field);
    columns.resize(fields.size());
    for (Column& column : columns) VL_RETURN_IF_ERROR(reserve_rows(column, rows, entity));
    return Status::Ok();
  }
  // A field the plan's rows lack (validation keeps them from being drawn
  // from) leaves its column empty.
  void attach(const EntityPlan& plan) {
    for (size_t i = 0; i < fields.size(); ++i) {
      std::optional<size_t> slot = plan.slot_of(*fields[i]);
      slots.push_back(slot ? *slot : SIZE_MAX);
    }
  }
  void take(const JsonObject& row) {
    for (size_t i = 0; i < slots.size(); ++i)
      if (slots[i] != SIZE_MAX) columns[i].push_back(row[slots[i]].value);
  }
  void finish(const std::string& entity, DrawnColumns& finished) {
    for (size_t i = 0; i < fields.size(); ++i)
      finished[FieldKey{entity, *fields[i]}] = std::make_shared<const Column>(std::move(columns[i]));
  }
};

void add_counts(const EntityTally& counts, QualityReport& report) {
  report.null_violations += counts.null_violations;
  report.uniqueness_violations += counts.uniqueness_violations;
  report.constraint_violations += counts.constraint_violations;
}

}  // namespace

Error cannot_hold_rows(uint64_t count, std::string_view entity) {
  return Error{"cannot hold " + std::to_string(count) + " rows for entity " + std::string(entity)};
}

Row take_row(JsonObject& row) {
  JsonObject members;
  members.reserve(row.size());
  for (JsonMember& m : row) members.push_back(JsonMember{m.key, std::move(m.value)});
  return JsonValue::object(std::move(members));
}

Status check_row_count(uint64_t count, std::string_view entity) {
  // Beyond the address space of any machine this runs on.
  constexpr uint64_t kMaxRows = (uint64_t{1} << 47) / sizeof(Row);
  if (count > kMaxRows) return cannot_hold_rows(count, entity);
  return Status::Ok();
}

Status reserve_rows(RowList& rows, uint64_t count, std::string_view entity) {
  VL_RETURN_IF_ERROR(check_row_count(count, entity));
  try {
    rows.reserve(static_cast<size_t>(count));
  } catch (const std::length_error&) {
    return cannot_hold_rows(count, entity);
  } catch (const std::bad_alloc&) {
    return cannot_hold_rows(count, entity);
  }
  return Status::Ok();
}

Result<RunSummary> run_generation(const schema::Schema& schema, const RunOptions& options,
                                  RowSink& sink) {
  int64_t start = monotonic_now_ns();
  if (Status valid = schema.validate_joined(); !valid.ok()) return std::move(valid).error();
  if (Status ready = sink.start(); !ready.ok()) return std::move(ready).error();
  SeededRng rng(options.seed);
  RunSetup setup = prepare_run(schema);
  const uint64_t n = options.num_records;

  RunSummary summary;
  DrawnColumns finished;
  for (const std::string& name : setup.order) {
    const schema::Entity& entity = *schema.entities.find(name);
    ColumnCollector drawn;
    if (Status room = drawn.open(setup, name, n); !room.ok()) return std::move(room).error();
    if (Status begun = sink.begin_entity(name, n); !begun.ok()) return std::move(begun).error();
    if (n > 0) {
      Result<EntityPlan> plan = EntityPlan::make(name, entity.fields, setup.constraints,
                                                 setup.relationships, finished);
      if (!plan.ok()) return std::move(plan).error();
      drawn.attach(*plan);
      SeenValues seen;
      plan->reserve(seen, n);
      EntityTally counts;
      EntityTally* tally = options.count_quality ? &counts : nullptr;
      JsonObject row = plan->empty_row();
      for (uint64_t i = 0; i < n; ++i) {
        plan->fill_row(rng, seen, row, tally);
        drawn.take(row);
        if (Status taken = sink.accept(row); !taken.ok()) return std::move(taken).error();
        ++summary.record_count;
      }
      add_counts(counts, summary.quality);
    }
    if (options.count_quality) summary.quality.total_checks += n * entity.fields.size();
    if (Status ended = sink.end_entity(); !ended.ok()) return std::move(ended).error();
    drawn.finish(name, finished);
  }
  if (options.count_quality) summary.quality.fidelity_score = fidelity_of(summary.quality);
  summary.generation_time_ms = elapsed_ms_since(start);
  return summary;
}

}  // namespace velloran::generator
