#include "generator/run_driver.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/interval_gate.h"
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
}

// Rows per batch: enough that the clock reads around a batch cost nothing
// per row, few enough that the batch's cells are still in cache when the
// sink reads them.
constexpr size_t kBatchCells = 4096;
constexpr size_t kMinBatchRows = 16;
constexpr size_t kMaxBatchRows = 256;

size_t batch_rows(size_t fields, uint64_t n) {
  size_t rows = std::clamp(kBatchCells / std::max<size_t>(fields, 1), kMinBatchRows, kMaxBatchRows);
  return static_cast<size_t>(std::min<uint64_t>(rows, n));
}

// Evaluation's Range, Length and Pattern checks of one entity's cells. They
// are made on each batch apart from making it, so that their time stays out
// of generation's (a Pattern check is a regular expression search per
// cell); fill_row counts the nulls and repeats, which it learns anyway while
// it makes the row.
class RuleCounter {
 public:
  RuleCounter(const FieldMap<std::vector<CellRule>>& rules, const std::string& entity_name,
              const schema::Entity& entity, const EntityPlan& plan) {
    for (const auto& [name, field] : entity.fields) {
      auto found = rules.find(FieldKey{entity_name, name});
      std::optional<size_t> slot = plan.slot_of(name);
      if (found != rules.end() && slot) fields_.push_back(FieldRules{*slot, &found->second});
    }
  }
  bool empty() const { return fields_.empty(); }
  // Present, non-null cells only, as evaluation judges them; `poll` (a
  // Status) after each row's checks, whose Error ends the count.
  template <class Poll>
  Status count(std::span<const JsonObject> rows, uint64_t& violations, Poll&& poll) const {
    for (const JsonObject& row : rows) {
      for (const FieldRules& field : fields_) {
        const JsonValue& cell = row[field.slot].value;
        if (cell.is_null()) continue;
        for (const CellRule& rule : *field.rules) violations += rule.violated_by(cell).value_or(false);
      }
      VL_RETURN_IF_ERROR(poll());
    }
    return Status::Ok();
  }

 private:
  struct FieldRules {
    size_t slot;
    const std::vector<CellRule>* rules;
  };
  std::vector<FieldRules> fields_;
};

// Generation's share of a run's wall time: all of it less the spans left
// out (see RunSummary::generation_time_ms).
class RunClock {
 public:
  template <class F>
  auto leave_out(F&& work) {
    int64_t begin = monotonic_now_ns();
    auto result = work();
    left_out_ns_ += monotonic_now_ns() - begin;
    return result;
  }
  // As if the run had started later by the time left out.
  uint64_t generation_ms() const { return elapsed_ms_since(start_ns_ + left_out_ns_); }

 private:
  int64_t start_ns_ = monotonic_now_ns();
  int64_t left_out_ns_ = 0;
};

// One run of run_generation: what it carries from entity to entity.
class Run {
 public:
  Run(const schema::Schema& schema, const RunOptions& options, RowSink& sink)
      : schema_(schema),
        options_(options),
        sink_(sink),
        asks_(static_cast<bool>(options.poll)),
        poll_gate_(options.poll_interval_ns),
        rng_(options.seed) {}

  Result<RunSummary> go();

 private:
  // What making one entity's rows holds. On the heap, as is the Run itself,
  // and made by functions of their own: a sink may call into code that
  // starts another run on the same thread (a callback that streams again),
  // so the frames a run keeps on the stack under the sink should be small.
  struct EntityWork {
    EntityPlan plan;
    RuleCounter rules;
    SeenValues seen;
    EntityTally counts;
    std::vector<JsonObject> batch;
  };

  [[gnu::noinline]] Status start();
  [[gnu::noinline]] Status entity(const std::string& name);
  [[gnu::noinline]] Result<std::unique_ptr<EntityWork>> plan_entity(const std::string& name,
                                                                     const schema::Entity& entity,
                                                                     ColumnCollector& drawn);
  Status make_rows(EntityWork& work, ColumnCollector& drawn, const std::string& name);
  Status hand_over(std::span<JsonObject> batch, const RuleCounter& rules);
  // A call of the sink, its time counted as options_.sink_time_counts says.
  template <class F>
  Status sink_call(F&& call) {
    if (options_.sink_time_counts) return call();
    return clock_.leave_out(call);
  }

  // Whether options_.poll is due: one coarse clock reading, cheap enough
  // for every row.
  bool poll_due() { return asks_ && poll_gate_.open(); }
  Status ask_poll() { return clock_.leave_out(options_.poll); }

  const schema::Schema& schema_;
  const RunOptions& options_;
  RowSink& sink_;
  const bool asks_;
  IntervalGate poll_gate_;
  RunClock clock_;
  SeededRng rng_;
  RunSetup setup_;
  DrawnColumns finished_;
  RunSummary summary_;
};

Result<RunSummary> Run::go() {
  VL_RETURN_IF_ERROR(start());
  for (const std::string& name : setup_.order) VL_RETURN_IF_ERROR(entity(name));
  if (options_.count_quality) summary_.quality.fidelity_score = fidelity_of(summary_.quality);
  summary_.generation_time_ms = clock_.generation_ms();
  return summary_;
}

Status Run::start() {
  VL_RETURN_IF_ERROR(schema_.validate_joined());
  VL_RETURN_IF_ERROR(sink_call([&] { return sink_.start(); }));
  setup_ = prepare_run(schema_);
  return Status::Ok();
}

Status Run::entity(const std::string& name) {
  const schema::Entity& entity = *schema_.entities.find(name);
  const uint64_t n = options_.num_records;
  ColumnCollector drawn;
  VL_RETURN_IF_ERROR(drawn.open(setup_, name, n));
  VL_RETURN_IF_ERROR(sink_call([&] { return sink_.begin_entity(name, n); }));
  if (n > 0) {
    VL_ASSIGN_OR_RETURN(std::unique_ptr<EntityWork> work, plan_entity(name, entity, drawn));
    VL_RETURN_IF_ERROR(make_rows(*work, drawn, name));
  }
  if (options_.count_quality) summary_.quality.total_checks += n * entity.fields.size();
  VL_RETURN_IF_ERROR(sink_call([&] { return sink_.end_entity(); }));
  drawn.finish(name, finished_);
  return Status::Ok();
}

Result<std::unique_ptr<Run::EntityWork>> Run::plan_entity(const std::string& name,
                                                          const schema::Entity& entity,
                                                          ColumnCollector& drawn) {
  VL_ASSIGN_OR_RETURN(EntityPlan plan, EntityPlan::make(name, entity.fields, setup_.constraints,
                                                        setup_.relationships, finished_));
  drawn.attach(plan);
  const uint64_t n = options_.num_records;
  RuleCounter rules(setup_.constraints.rules, name, entity, plan);
  std::vector<JsonObject> batch(batch_rows(plan.empty_row().size(), n), plan.empty_row());
  auto work = std::make_unique<EntityWork>(
      EntityWork{std::move(plan), std::move(rules), SeenValues(), EntityTally(), std::move(batch)});
  work->plan.reserve(work->seen, n);
  return work;
}

Status Run::make_rows(EntityWork& work, ColumnCollector& drawn, const std::string& name) {
  const uint64_t n = options_.num_records;
  EntityTally* tally = options_.count_quality ? &work.counts : nullptr;
  for (uint64_t done = 0; done < n;) {
    // A batch ends early when the poll is due, which it then asks once the
    // rows made are handed over: so the sink's calls between two questions
    // are for the rows of one interval at most, with no clock read per call.
    const size_t room = static_cast<size_t>(std::min<uint64_t>(work.batch.size(), n - done));
    size_t made = 0;
    bool due = false;
    while (made < room && !due) {
      JsonObject& row = work.batch[made++];
      work.plan.fill_row(rng_, work.seen, row, tally);
      VL_RETURN_IF_ERROR(drawn.take(row, name));
      due = poll_due();
    }
    VL_RETURN_IF_ERROR(hand_over(std::span<JsonObject>(work.batch.data(), made), work.rules));
    if (due) VL_RETURN_IF_ERROR(ask_poll());
    done += made;
  }
  add_counts(work.counts, summary_.quality);
  return Status::Ok();
}

// Evaluation's checks of the batch, before the sink may move its values
// out, then the sink.
Status Run::hand_over(std::span<JsonObject> batch, const RuleCounter& rules) {
  if (options_.count_quality && !rules.empty()) {
    uint64_t& violations = summary_.quality.constraint_violations;
    // The poll's time is left out with the checks'.
    VL_RETURN_IF_ERROR(clock_.leave_out([&] {
      return rules.count(batch, violations,
                         [this] { return poll_due() ? options_.poll() : Status::Ok(); });
    }));
  }
  return sink_call([&]() -> Status {
    for (JsonObject& row : batch) {
      VL_RETURN_IF_ERROR(sink_.accept(row));
      ++summary_.record_count;
    }
    return Status::Ok();
  });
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
  // On the heap: a sink may call into code that starts another run on the
  // same thread (a callback that streams again), so each level of such
  // recursion should cost the stack little.
  auto run = std::make_unique<Run>(schema, options, sink);
  return run->go();
}

}  // namespace velloran::generator
