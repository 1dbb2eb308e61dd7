// The run driver: the one place that decides how a seed becomes rows.
//
// A run validates the schema, seeds one SeededRng, derives its RunSetup and
// then, entity by entity in run order, makes an EntityPlan, fills
// num_records rows with one fresh SeenValues and hands each row to a sink.
// Nothing else draws from the run's SeededRng, so every sink sees the same
// rows for the same schema, num_records and seed. The driver keeps, of each
// finished entity, only the columns later foreign-key fields draw from, each
// as compactly as its values allow (see drawn_column.h).
//
// Rows are made a batch at a time (a few hundred, fewer for wide rows) into
// rows the driver keeps and reuses, then handed to the sink one by one while
// the batch is still in cache; so the driver can read the clock around what
// is not generation (the sink's work, evaluation's checks) at a cost that
// vanishes per row. The run's poll is asked by time between any two rows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/interval_gate.h"
#include "base/result.h"
#include "generator/entity_plan.h"
#include "generator/evaluation.h"
#include "schema/model.h"

namespace velloran::generator {

// Where a run's rows go. An Error a method returns ends the run at once
// with that Error; an exception it throws passes through the run unchanged
// (the run holds nothing that outlives it).
class RowSink {
 public:
  virtual ~RowSink() = default;
  // Once the schema is known valid, before anything is drawn.
  virtual Status start() { return Status::Ok(); }
  // Before the first row of `entity`; `rows` rows follow (possibly none).
  virtual Status begin_entity(const std::string& entity, uint64_t rows) = 0;
  // One row, in order. The sink may move values out of `row` (its keys
  // must stay): the driver overwrites every value before it hands the same
  // object on again.
  virtual Status accept(JsonObject& row) = 0;
  // After the entity's last row.
  virtual Status end_entity() { return Status::Ok(); }
};

// Asked now and then while a run goes on (see RunOptions::poll). An Error
// ends the run at once with that Error.
using RunPoll = std::function<Status()>;

struct RunOptions {
  uint64_t num_records = 0;  // rows per entity
  uint64_t seed = 0;
  // Whether to count, as rows are made, what evaluation would count in
  // them; when false the summary's quality is left empty.
  bool count_quality = true;
  // Whether the time the sink's calls take counts as generation. A sink
  // that turns finished rows into something else for a caller (Python
  // objects) leaves it out; one that keeps the rows as the run's product, or
  // hands them on as part of the run (streaming's callback), counts it.
  bool sink_time_counts = true;
  // Asked at the run's safe points (between two rows made, and between the
  // evaluation's checks of two rows) once `poll_interval_ns` of the
  // monotonic clock has passed since the run began or since it was last
  // asked: so by time, whatever a row costs, never by a count of rows. The
  // rows made before it is asked are handed to the sink first. A caller that
  // holds something for the whole run (an interpreter's lock) or must be able
  // to stop it does its duty here, such as running signal handlers. Its time
  // is not generation. Empty: the run never asks, nor reads the clock for it.
  RunPoll poll;
  int64_t poll_interval_ns = kStopCheckIntervalNs;
};

struct RunSummary {
  uint64_t record_count = 0;  // rows the sink accepted
  // The run's wall time, validation included, less what is not generation:
  // evaluation's Range, Length and Pattern checks of the cells, the calls
  // of poll, and unless sink_time_counts the sink's calls.
  uint64_t generation_time_ms = 0;
  // evaluate_world of the rows exactly as the sink received them.
  QualityReport quality;
};

// The schema's validation messages joined with "; " (before the sink's
// start), or whatever the sink answers, or the first Error of a plan (see
// EntityPlan::make) or of holding the drawn-from columns ("cannot hold
// {count} rows for entity {entity}", as reserve_rows says it); else the
// summary.
Result<RunSummary> run_generation(const schema::Schema& schema, const RunOptions& options,
                                  RowSink& sink);

// A row of its own with the values of `row`, moved out, and its keys: what
// a sink that keeps rows makes of each row it accepts.
Row take_row(JsonObject& row);

// "cannot hold {count} rows for entity {entity}".
Error cannot_hold_rows(uint64_t count, std::string_view entity);

// Refuses a row count no machine this runs on can hold ("cannot hold
// {count} rows for entity {entity}"), before an allocator is asked.
Status check_row_count(uint64_t count, std::string_view entity);

// Reserves room for `count` rows, or says, as
// check_row_count does, that it cannot be had. Only std::bad_alloc from
// elsewhere may still escape a run.
Status reserve_rows(RowList& rows, uint64_t count, std::string_view entity);

}  // namespace velloran::generator
