// Streaming generation: the rows of WorldGenerator::generate handed out entity
// by entity in chunks, without ever holding a whole entity.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"
#include "generator/entity_plan.h"
#include "generator/run_driver.h"
#include "schema/model.h"

namespace velloran::generator {

// Receives one chunk: the entity's name and 1..chunk_size rows in order.
// Returning an Error ends the run at once with that Error.
using ChunkSink = std::function<Status(const std::string& entity, const RowList& rows)>;

struct StreamTotals {
  uint64_t record_count = 0;  // rows in chunks the sink accepted
  uint64_t generation_time_ms = 0;  // the sink's time included
};

// Same rows, in the same order per entity, as generate(num_records, seed);
// entities come in dependency order, all chunks of one entity before the
// next. Besides one chunk, a run holds only the columns foreign keys draw
// from. Fails with the validation messages, then with "chunk_size must be
// greater than 0", before any row is made. `poll` is the run's (see
// RunOptions): asked by time between rows, also while a chunk fills.
Result<StreamTotals> generate_streaming(const schema::Schema& schema, uint64_t num_records,
                                        uint64_t seed, uint64_t chunk_size,
                                        const ChunkSink& sink, const RunPoll& poll = {});

}  // namespace velloran::generator
