#include "generator/streaming.h"

#include <algorithm>

#include "base/status_macros.h"
#include "generator/run_driver.h"

namespace velloran::generator {

namespace {

// Collects rows into chunks of chunk_size and hands each on when full, and
// the rest at the end of the entity.
class ChunkingSink : public RowSink {
 public:
  ChunkingSink(uint64_t chunk_size, const ChunkSink& deliver)
      : chunk_size_(chunk_size), deliver_(deliver) {}

  Status start() override {
    if (chunk_size_ == 0) return Error{"chunk_size must be greater than 0"};
    return Status::Ok();
  }
  Status begin_entity(const std::string& entity, uint64_t rows) override {
    entity_ = entity;
    buffer_ = RowList();
    return reserve_rows(buffer_, std::min(rows, chunk_size_), entity);
  }
  Status accept(JsonObject& row) override {
    buffer_.push_back(take_row(row));
    if (buffer_.size() == chunk_size_) return flush();
    return Status::Ok();
  }
  Status end_entity() override {
    if (buffer_.empty()) return Status::Ok();
    return flush();
  }

 private:
  Status flush() {
    VL_RETURN_IF_ERROR(deliver_(entity_, buffer_));
    buffer_.clear();
    return Status::Ok();
  }

  uint64_t chunk_size_;
  const ChunkSink& deliver_;
  std::string entity_;
  RowList buffer_;
};

}  // namespace

Result<StreamTotals> generate_streaming(const schema::Schema& schema, uint64_t num_records,
                                        uint64_t seed, uint64_t chunk_size,
                                        const ChunkSink& sink, const RunPoll& poll) {
  ChunkingSink chunks(chunk_size, sink);
  // The chunks' delivery is part of a streaming run, so its time counts.
  const RunOptions options{.num_records = num_records,
                           .seed = seed,
                           .count_quality = false,
                           .sink_time_counts = true,
                           .poll = poll};
  VL_ASSIGN_OR_RETURN(RunSummary run, run_generation(schema, options, chunks));
  return StreamTotals{run.record_count, run.generation_time_ms};
}

}  // namespace velloran::generator
