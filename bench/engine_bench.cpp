// Engine throughput without Python: the random stream, single field values
// by type, rows of numeric fields, and whole worlds.
//
//   cmake -S . -B build -G Ninja -DVELLORAN_EXTENSION=OFF -DVELLORAN_BENCH=ON
//   ninja -C build engine_bench && build/bench/engine_bench
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "generator/run_driver.h"
#include "generator/value_recipe.h"
#include "parser/schema_parser.h"
#include "generator/world.h"
#include "rng/chacha.h"
#include "rng/rng_testing.h"
#include "rng/seeded_rng.h"

using namespace velloran;
using namespace velloran::generator;
using Kind = schema::FieldType::Kind;

namespace {

// Builds a field of a plain, non-enumerated type. The trailing empty braces leave the last member
// default, and nullable and unique default to false, so most cases below stay one line.
schema::Field F(const std::string& name, Kind kind, bool nullable = false, bool unique = false) {
  return schema::Field{name, schema::FieldType::of(kind), nullable, unique, {}};
}

void BM_Draw32(benchmark::State& state) {
  SeededRng rng(1);
  for (auto _ : state) {
    uint32_t acc = 0;
    // Summing the draws and passing the sum to DoNotOptimize keeps the compiler from dropping
    // calls whose results are otherwise unused.
    for (int i = 0; i < 1024; ++i) acc += rng.draw32();
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * 1024);
  // Each draw32 yields four bytes, so one iteration accounts for 1024 × 4 = 4096 bytes.
  state.SetBytesProcessed(state.iterations() * 1024 * 4);
}
BENCHMARK(BM_Draw32);

// Sixteen ChaCha12 blocks, a refill's worth, on each kernel path this
// processor runs.
void BM_SixteenBlocks(benchmark::State& state, const rng::RngKernels* path) {
  // The first four words are the ChaCha constants; the remaining twelve words (key, counter and
  // nonce) start at zero.
  uint32_t input[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
  // Sixteen blocks of sixteen 32-bit words each: 256 words, or 1024 bytes.
  uint32_t out[256];
  for (auto _ : state) {
    // Six double rounds make the twelve rounds of ChaCha12.
    path->sixteen_blocks(input, 6, out);
    benchmark::DoNotOptimize(out);
    // Moving the counter on by the sixteen blocks just made means each iteration computes new
    // blocks, as a refill does.
    rng::advance_block_counter(input, 16);
  }
  state.SetBytesProcessed(state.iterations() * sizeof out);
}
// Runs during static initialisation, before BENCHMARK_MAIN's main. Only supported paths are
// registered, so a path whose instructions this processor lacks is never run.
const bool kSixteenBlocksRegistered = [] {
  for (const rng::RngKernels& path : rng::kernel_paths())
    if (path.supported())
      benchmark::RegisterBenchmark((std::string("BM_SixteenBlocks/") + path.name).c_str(),
                                   BM_SixteenBlocks, &path);
  // The value is unused; returning it lets the lambda run as an initialiser.
  return true;
}();

void BM_Below64(benchmark::State& state) {
  SeededRng rng(1);
  for (auto _ : state) {
    uint64_t acc = 0;
    for (int i = 0; i < 1024; ++i) acc += rng.below64(1000001);
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_Below64);

// skip_below64 as the generator uses it: a unique e-mail field whose texts
// are all taken skips the draws of 20 doomed attempts per row, each three
// below64 calls ({20, 20, 5}); a full name makes two. Arguments: the bound
// list (index into skip_bound_lists) and the repeat count. Captured three
// ways: the processor's path, the portable skip (the stream's refills on the
// processor's path), and the below64 calls the skip stands for.
const std::vector<std::vector<uint64_t>>& skip_bound_lists() {
  // Index 0 is the e-mail row's draws, 1 a full name's, 2 a single draw, 3 one large bound, and 4
  // a list of eight. These indices are the first argument in skip_args.
  static const std::vector<std::vector<uint64_t>> lists = {
      {20, 20, 5}, {20, 20}, {20}, {1000001}, {20, 20, 20, 20, 20, 20, 20, 5}};
  return lists;
}

enum class SkipWay { kSkip, kPortable, kCalls };

void BM_SkipBelow64(benchmark::State& state, SkipWay way) {
  // range(0) picks the bound list and range(1) the repeat count, as the pairs in skip_args give
  // them.
  const std::vector<uint64_t>& bounds = skip_bound_lists()[state.range(0)];
  const uint64_t times = state.range(1);
  const rng::RngKernels& portable = *rng::find_kernel_path("portable");
  // One stream is kept across iterations, so each iteration starts where the previous one stopped.
  SeededRng rng(1);
  for (auto _ : state) {
    switch (way) {
      case SkipWay::kSkip: rng.skip_below64(bounds, times); break;
      case SkipWay::kPortable: portable.skip_below64(rng, bounds, times); break;
      case SkipWay::kCalls: {
        uint64_t acc = 0;
        for (uint64_t t = 0; t < times; ++t)
          for (uint64_t n : bounds) acc += rng.below64(n);
        benchmark::DoNotOptimize(acc);
        break;
      }
    }
    // The skip returns nothing for DoNotOptimize to hold. ClobberMemory makes its writes to the
    // stream's state count as observed, so they are not removed.
    benchmark::ClobberMemory();
  }
  // Items are the below64 calls each way stands for, so all three ways compare per call. With
  // arguments {0, 20} that is 20 × 3 = 60 items per iteration.
  state.SetItemsProcessed(state.iterations() * times * bounds.size());
  std::string label;
  for (uint64_t n : bounds) {
    // Gives labels such as "{20,20,5} x20".
    label.append(label.empty() ? "{" : ",");
    label.append(std::to_string(n));
  }
  label.append("} x");
  label.append(std::to_string(times));
  state.SetLabel(label);
}
void skip_args(benchmark::internal::Benchmark* b) {
  // Each pair is (bound list index, repeat count). The same grid is applied to all three ways
  // below.
  b->Args({0, 20})->Args({1, 20})->Args({2, 20})->Args({0, 1000})->Args({1, 1000});
  b->Args({3, 1000})->Args({4, 100});
}
BENCHMARK_CAPTURE(BM_SkipBelow64, skip, SkipWay::kSkip)->Apply(skip_args);
BENCHMARK_CAPTURE(BM_SkipBelow64, portable, SkipWay::kPortable)->Apply(skip_args);
BENCHMARK_CAPTURE(BM_SkipBelow64, calls, SkipWay::kCalls)->Apply(skip_args);

struct ValueCase {
  const char* label;
  schema::Field field;
  std::optional<NumericRange> range;
};

// The order of these cases is the index that DenseRange passes in as range(0).
const std::vector<ValueCase>& value_cases() {
  static const std::vector<ValueCase> cases = {
      {"Int", F("n", Kind::Int), std::nullopt},
      {"Int range 18-65", F("n", Kind::Int), NumericRange{18, 65}},
      {"Float", F("x", Kind::Float), std::nullopt},
      {"Float range -1-1", F("x", Kind::Float), NumericRange{-1, 1}},
      {"Boolean", F("b", Kind::Boolean), std::nullopt},
      {"String words", F("title", Kind::String), std::nullopt},
      {"String email", F("email", Kind::String), std::nullopt},
      {"String phone", F("phone", Kind::String), std::nullopt},
      {"DateTime", F("at", Kind::DateTime), std::nullopt},
      {"Uuid", F("id", Kind::Uuid), std::nullopt},
      {"Enum", schema::Field{"e", schema::FieldType::enumeration({"red", "green", "blue"}), false,
                             false, {}},
       std::nullopt},
      {"Json", F("meta", Kind::Json), std::nullopt},
  };
  return cases;
}

void BM_FieldValue(benchmark::State& state) {
  const ValueCase& c = value_cases()[state.range(0)];
  state.SetLabel(c.label);
  // Only the field and, where present, the range are given; the other recipe inputs are left
  // empty.
  ValueRecipe recipe(c.field, c.range, std::nullopt, nullptr, {});
  SeededRng rng(1);
  for (auto _ : state) {
    for (int i = 0; i < 256; ++i) benchmark::DoNotOptimize(recipe.draw(rng));
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
// 0 to 11 covers all twelve cases, so adding a case means raising 11.
BENCHMARK(BM_FieldValue)->DenseRange(0, 11);

// Rows of ten numeric fields (five Int, five Float): values per second as
// they land in rows.
void BM_NumericRows(benchmark::State& state) {
  schema::Schema s;
  s.add_entity("m");
  // The add_field results are discarded; the field names here are fixed and distinct.
  for (const char* name : {"i0", "i1", "i2", "i3", "i4"}) (void)s.add_field("m", F(name, Kind::Int));
  for (const char* name : {"f0", "f1", "f2", "f3", "f4"}) (void)s.add_field("m", F(name, Kind::Float));
  RunSetup setup = prepare_run(s);
  Result<EntityPlan> plan = EntityPlan::make("m", s.entities.find("m")->fields, setup.constraints,
                                             setup.relationships, {});
  SeededRng rng(1);
  SeenValues seen;
  // One row object is made before timing and refilled on every call, so making the row is not
  // measured.
  JsonObject row = plan->empty_row();
  for (auto _ : state) {
    for (int i = 0; i < 64; ++i) {
      plan->fill_row(rng, seen, row);
      benchmark::DoNotOptimize(row.data());
    }
  }
  // Sixty-four rows of ten fields each make 640 values per iteration.
  state.SetItemsProcessed(state.iterations() * 64 * 10);
  // kIsRate divides the count by elapsed time, giving rows per second.
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * 64), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NumericRows);

// Ten fields in all: six in users and four in orders. orders.user_id refers to users.id, and the
// age and total fields carry range constraints.
schema::Schema shop_schema() {
  schema::Schema s;
  s.add_entity("users");
  (void)s.add_field("users", F("id", Kind::Uuid, false, true));
  (void)s.add_field("users", F("name", Kind::String));
  (void)s.add_field("users", F("email", Kind::String));
  (void)s.add_field("users", F("age", Kind::Int, true));
  (void)s.add_field("users", F("created_at", Kind::DateTime));
  (void)s.add_field("users", F("active", Kind::Boolean));
  s.add_entity("orders");
  (void)s.add_field("orders", F("id", Kind::Int, false, true));
  (void)s.add_field("orders", F("user_id", Kind::Uuid));
  (void)s.add_field("orders", F("total", Kind::Float));
  (void)s.add_field("orders", F("status", Kind::String));
  s.relationships.push_back(
      schema::Relationship{"users", "orders", "id", "user_id", schema::Cardinality::OneToMany});
  s.constraints.push_back(
      schema::Constraint{schema::ConstraintType::Range, "users", "age", "18-90"});
  s.constraints.push_back(
      schema::Constraint{schema::ConstraintType::Range, "orders", "total", "1-500"});
  return s;
}

void BM_GenerateWorld(benchmark::State& state) {
  WorldGenerator generator(shop_schema());
  uint64_t n = static_cast<uint64_t>(state.range(0));
  for (auto _ : state) {
    // With the fixed seed 42, every iteration generates the same world.
    Result<Generation> w = generator.generate(n, 42);
    benchmark::DoNotOptimize(w);
  }
  state.SetItemsProcessed(state.iterations() * n * 2);  // rows over both entities
  // Ten is the field count over both entities, six in users and four in orders, per n.
  state.counters["values/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * n * 10), benchmark::Counter::kIsRate);
}
// The two sizes show how cost grows from a thousand rows to a hundred thousand.
BENCHMARK(BM_GenerateWorld)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The run driver alone on the schemas bench/compare.py times through Python
// (examples/shop.yaml, bench/wide.yaml, bench/chain.yaml): what making the
// rows costs before any of them becomes a Python object. The sink reads
// every row and keeps none.
class TouchSink : public RowSink {
 public:
  // The entity name and count are ignored; only rows matter here.
  Status begin_entity(const std::string&, uint64_t) override { return Status::Ok(); }
  Status accept(JsonObject& row) override {
    benchmark::DoNotOptimize(row.data());
    return Status::Ok();
  }
};

void BM_RunDriver(benchmark::State& state, const char* file) {
  // VELLORAN_SOURCE_DIR must be defined at build time; the schema paths below are relative to it.
  Result<schema::Schema> s = parser::read_schema_file(std::string(VELLORAN_SOURCE_DIR) + "/" + file);
  if (!s) {
    // A missing or unreadable schema skips this benchmark with the reader's message instead of
    // timing nothing.
    state.SkipWithError(s.error().message.c_str());
    return;
  }
  uint64_t n = static_cast<uint64_t>(state.range(0));
  uint64_t rows = 0;
  for (auto _ : state) {
    // A fresh sink is made for each run, so no state carries between iterations.
    TouchSink sink;
    Result<RunSummary> run = run_generation(*s, RunOptions{n, 42, true}, sink);
    // A failed run adds no rows, so failures show up as a lower rows/s rather than an abort.
    rows += run ? run->record_count : 0;
  }
  // Rows summed over all iterations, divided by elapsed time.
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_RunDriver, shop, "examples/shop.yaml")
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunDriver, wide, "bench/wide.yaml")
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunDriver, chain, "bench/chain.yaml")
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
