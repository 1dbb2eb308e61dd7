#include "generator/streaming.h"

#include <algorithm>
#include <unordered_set>

namespace velloran::generator {

namespace {

std::unordered_set<std::string> foreign_key_sources(const schema::Schema& schema) {
  std::unordered_set<std::string> sources;
  for (const schema::Relationship& r : schema.relationships) sources.insert(r.from_entity);
  return sources;
}

// Makes one entity's rows and hands them out; fills `kept` with a copy of
// every row when the entity is retained (kept != nullptr).
Result<uint64_t> stream_entity(const std::string& name, const schema::Entity& entity,
                               const RunSetup& setup, const EntityRows& retained,
                               uint64_t num_records, uint64_t chunk_size, rng::SeededRng& rng,
                               RowList* kept, const ChunkSink& sink) {
  uint64_t delivered = 0;
  if (kept) {
    if (Status room = reserve_rows(*kept, num_records, name); !room.ok())
      return std::move(room).error();
  }
  RowList buffer;
  if (Status room = reserve_rows(buffer, std::min(num_records, chunk_size), name); !room.ok())
    return std::move(room).error();
  if (num_records == 0) return delivered;

  Result<EntityPlan> plan = EntityPlan::make(name, entity.fields, setup.constraints,
                                             setup.relationships, retained);
  if (!plan.ok()) return std::move(plan).error();
  SeenValues seen;
  auto flush = [&]() -> Status {
    if (Status st = sink(name, buffer); !st.ok()) return st;
    delivered += buffer.size();
    buffer.clear();
    return Status::Ok();
  };
  for (uint64_t i = 0; i < num_records; ++i) {
    Row row = plan->make_row(rng, seen);
    if (kept) kept->push_back(row);
    buffer.push_back(std::move(row));
    if (buffer.size() == chunk_size) {
      if (Status st = flush(); !st.ok()) return std::move(st).error();
    }
  }
  if (!buffer.empty()) {
    if (Status st = flush(); !st.ok()) return std::move(st).error();
  }
  return delivered;
}

}  // namespace

Result<StreamTotals> generate_streaming(const schema::Schema& schema, uint64_t num_records,
                                        uint64_t seed, uint64_t chunk_size,
                                        const ChunkSink& sink) {
  int64_t start = monotonic_now_ns();
  if (Status valid = schema.validate_joined(); !valid.ok()) return std::move(valid).error();
  if (chunk_size == 0) return Error{"chunk_size must be greater than 0"};

  rng::SeededRng rng(seed);
  RunSetup setup = prepare_run(schema);
  std::unordered_set<std::string> sources = foreign_key_sources(schema);
  EntityRows retained;
  StreamTotals totals;
  for (const std::string& name : setup.order) {
    const schema::Entity& entity = *schema.entities.find(name);
    bool keep = sources.count(name) > 0;
    RowList kept;
    Result<uint64_t> delivered = stream_entity(name, entity, setup, retained, num_records,
                                               chunk_size, rng, keep ? &kept : nullptr, sink);
    if (!delivered.ok()) return std::move(delivered).error();
    totals.record_count += delivered.value();
    if (keep) retained.emplace(name, std::move(kept));
  }
  totals.generation_time_ms = elapsed_ms_since(start);
  return totals;
}

}  // namespace velloran::generator
