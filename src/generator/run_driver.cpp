#include "generator/run_driver.h"

#include "base/clock.h"
#include "base/status_macros.h"
#include "base/try_reserve.h"

namespace velloran::generator {

namespace {

// The drawn-from columns of one entity while its rows are made.
struct ColumnCollector {
  std::vector<const std::string*> fields;
  std::vector<DrawnColumnBuilder> columns;
  std::vector<size_t> slots;  // of each field in the plan's rows
  uint64_t rows = 0;

  Status open(const RunSetup& setup, const std::string& entity, uint64_t count) {
    auto drawn = setup.drawn_from.find(entity);
    if (drawn == setup.drawn_from.end()) return Status::Ok();
    for (const std::string& field : drawn->second) fields.push_back(&field);
    columns.resize(fields.size());
    rows = count;
    VL_RETURN_IF_ERROR(check_row_count(count, entity));
    for (DrawnColumnBuilder& column : columns)
      if (!column.reserve(count)) return cannot_hold_rows(count, entity);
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
  Status take(const JsonObject& row, std::string_view entity) {
    for (size_t i = 0; i < slots.size(); ++i)
      if (slots[i] != SIZE_MAX && !columns[i].add(row[slots[i]].value))
        return cannot_hold_rows(rows, entity);
    return Status::Ok();
  }
  void finish(const std::string& entity, DrawnColumns& finished) {
    for (size_t i = 0; i < fields.size(); ++i)
      finished[FieldKey{entity, *fields[i]}] =
          std::make_shared<const DrawnColumn>(columns[i].finish());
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
  if (!try_reserve(rows, count)) return cannot_hold_rows(count, entity);
  return Status::Ok();
}

Result<RunSummary> run_generation(const schema::Schema& schema, const RunOptions& options,
                                  RowSink& sink) {
  int64_t start = monotonic_now_ns();
  VL_RETURN_IF_ERROR(schema.validate_joined());
  VL_RETURN_IF_ERROR(sink.start());
  SeededRng rng(options.seed);
  RunSetup setup = prepare_run(schema);
  const uint64_t n = options.num_records;

  RunSummary summary;
  DrawnColumns finished;
  for (const std::string& name : setup.order) {
    const schema::Entity& entity = *schema.entities.find(name);
    ColumnCollector drawn;
    VL_RETURN_IF_ERROR(drawn.open(setup, name, n));
    VL_RETURN_IF_ERROR(sink.begin_entity(name, n));
    if (n > 0) {
      VL_ASSIGN_OR_RETURN(EntityPlan plan, EntityPlan::make(name, entity.fields, setup.constraints,
                                                            setup.relationships, finished));
      drawn.attach(plan);
      SeenValues seen;
      plan.reserve(seen, n);
      EntityTally counts;
      EntityTally* tally = options.count_quality ? &counts : nullptr;
      JsonObject row = plan.empty_row();
      for (uint64_t i = 0; i < n; ++i) {
        plan.fill_row(rng, seen, row, tally);
        VL_RETURN_IF_ERROR(drawn.take(row, name));
        VL_RETURN_IF_ERROR(sink.accept(row));
        ++summary.record_count;
      }
      add_counts(counts, summary.quality);
    }
    if (options.count_quality) summary.quality.total_checks += n * entity.fields.size();
    VL_RETURN_IF_ERROR(sink.end_entity());
    drawn.finish(name, finished);
  }
  if (options.count_quality) summary.quality.fidelity_score = fidelity_of(summary.quality);
  summary.generation_time_ms = elapsed_ms_since(start);
  return summary;
}

}  // namespace velloran::generator
