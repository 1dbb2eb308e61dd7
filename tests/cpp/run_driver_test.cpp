/*
 * Tests run_generation, which checks the schema and then makes each entity in topological order.
 * It hands every row to a RowSink through start, then begin_entity, accept for each row and
 * end_entity for each entity, and returns a RunSummary of record count, quality and generation
 * time. Its rows and quality are held against WorldGenerator::generate and evaluate_world for the
 * same seed, and foreign keys against the parent columns. Sink and poll errors, when the poll is
 * asked and what generation time leaves out are tested with RecordingSink and SleepingSink;
 * generate_streaming is tested against whole generation through a ChunkSink.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "generator/run_driver.h"
#include "generator/run_setup.h"
#include "generator/streaming.h"
#include "generator/world.h"
#include "test_support.h"

using namespace velloran;
using namespace velloran::generator;
using Kind = schema::FieldType::Kind;

namespace {

// users <- orders (user_id from users.id), orders <- items (order from
// orders.id), plus an entity nothing draws from.
schema::Schema chain_schema() {
  using schema::ConstraintType;
  // Entities are added children first and audit last, yet the expected order is users, audit,
  // orders, items, so the order comes from the relationships and not from the order of adding.
  schema::Schema s;
  test::add_entity(s, "items", {test::field("order", Kind::Int), test::field("sku", Kind::String, false, true)});
  test::add_entity(s, "orders", {test::field("id", Kind::Int, false, true),
                                 test::field("user_id", Kind::Uuid, true),
                                 test::field("total", Kind::Float)});
  test::add_entity(s, "users", {test::field("id", Kind::Uuid, false, true),
                                test::field("email", Kind::String, false, true)});
  test::add_entity(s, "audit", {test::field("at", Kind::DateTime)});
  test::relate(s, "users", "id", "orders", "user_id");
  test::relate(s, "orders", "id", "items", "order");
  test::constrain(s, ConstraintType::Range, "orders", "total", "1-10");
  test::constrain(s, ConstraintType::Length, "items", "sku", "2-3");
  return s;
}

// Records every call, and fails at a chosen one.
class RecordingSink : public RowSink {
 public:
  // Each sink call as text, in the order made, for example "begin users 2" or "accept orders 1".
  std::vector<std::string> calls;
  EntityRows rows;
  std::string fail_at;  // a call text, e.g. "accept orders 3"

  Status start() override { return note("start"); }
  Status begin_entity(const std::string& entity, uint64_t n) override {
    entity_ = entity;
    accepted_ = 0;
    // Creates the entity's entry before its first row, so an entity is present in rows before its
    // first row arrives, when it is compared with a world's entities.
    rows[entity];
    return note("begin " + entity + " " + std::to_string(n));
  }
  Status accept(JsonObject& row) override {
    rows[entity_].push_back(take_row(row));
    // Rows are numbered from 1 within each entity, since begin_entity resets the count.
    return note("accept " + entity_ + " " + std::to_string(++accepted_));
  }
  Status end_entity() override { return note("end " + entity_); }

 private:
  // The call is recorded before the error is returned, so the failing call is always calls.back().
  Status note(std::string call) {
    bool fail = call == fail_at;
    calls.push_back(std::move(call));
    if (fail) return Error{"stopped at " + calls.back()};
    return Status::Ok();
  }
  std::string entity_;
  uint64_t accepted_ = 0;
};

// Keeps nothing; sleeps `per_row` in every row it accepts.
class SleepingSink : public RowSink {
 public:
  // A zero duration, the default, skips the sleep.
  explicit SleepingSink(std::chrono::milliseconds per_row = {}) : per_row_(per_row) {}
  Status begin_entity(const std::string&, uint64_t) override { return Status::Ok(); }
  Status accept(JsonObject&) override {
    if (per_row_.count() > 0) std::this_thread::sleep_for(per_row_);
    return Status::Ok();
  }

 private:
  std::chrono::milliseconds per_row_;
};

}  // namespace

TEST(RunDriver, CallsTheSinkInRunOrderWithTheRowsOfGenerate) {
  const schema::Schema s = chain_schema();
  RecordingSink sink;
  // Two records per entity with seed 7; the third flag turns quality counting on, as the false run
  // in QualityCountingChangesNoRow shows.
  Result<RunSummary> run = run_generation(s, RunOptions{2, 7, true}, sink);
  ASSERT_TRUE(run.ok()) << run.error().message;
  const std::vector<std::string> expected = {
      "start",          "begin users 2",  "accept users 1", "accept users 2", "end users",
      "begin audit 2",  "accept audit 1", "accept audit 2", "end audit",      "begin orders 2",
      "accept orders 1", "accept orders 2", "end orders",   "begin items 2",  "accept items 1",
      "accept items 2", "end items"};
  ASSERT_EQ(topological_order(s), (std::vector<std::string>{"users", "audit", "orders", "items"}));
  EXPECT_EQ(sink.calls, expected);

  // Same schema, row count and seed as the run, so the rows the sink got must equal one whole
  // generation; 4 entities of 2 rows give 8 records, and the run's quality must equal both
  // generate's and evaluate_world's.
  Generation whole = WorldGenerator(s).generate(2, 7).value();
  EXPECT_EQ(sink.rows, whole.world.entities);
  EXPECT_EQ(run->record_count, 8u);
  EXPECT_EQ(run->quality, whole.quality);
  EXPECT_EQ(run->quality, evaluate_world(s, whole.world));
}

TEST(RunDriver, ForeignKeysDrawOnlyFromTheFinishedParentsColumn) {
  const schema::Schema s = chain_schema();
  Generation whole = WorldGenerator(s).generate(50, 3).value();
  struct Link {
    const char* parent;
    const char* parent_field;
    const char* child;
    const char* child_field;
  };
  // Each parent column is gathered whole, then every non-null child key must be one of its values.
  for (const Link& l : {Link{"users", "id", "orders", "user_id"},
                        Link{"orders", "id", "items", "order"}}) {
    std::vector<JsonValue> parents;
    for (const Row& p : whole.world.entities.at(l.parent)) parents.push_back(*p.find(l.parent_field));
    size_t drawn = 0;
    for (const Row& c : whole.world.entities.at(l.child)) {
      const JsonValue& value = *c.find(l.child_field);
      if (value.is_null()) continue;
      ++drawn;
      EXPECT_NE(std::find(parents.begin(), parents.end(), value), parents.end()) << l.child;
    }
    // More than 40 of the 50 children must carry a key, so nulls from the nullable orders.user_id
    // cannot leave the check nearly empty.
    EXPECT_GT(drawn, 40u) << l.child;
  }
}

// A parent column holds ints, texts or any values; a child's foreign key
// takes them unchanged (kind included): negative and non-negative ints,
// the nulls of a nullable parent field, floats, booleans, objects.
TEST(RunDriver, ForeignKeysTakeTheParentsValuesWhateverTheirKind) {
  using schema::ConstraintType;
  struct Link {
    const char* parent_field;
    schema::FieldType::Kind kind;
    bool nullable;
    const char* range;
  };
  const Link links[] = {
      {"small", Kind::Int, false, "-5-5"},  {"plain", Kind::Int, false, nullptr},
      {"word", Kind::String, false, nullptr}, {"maybe", Kind::String, true, nullptr},
      {"uuid", Kind::Uuid, false, nullptr}, {"real", Kind::Float, false, nullptr},
      {"flag", Kind::Boolean, false, nullptr}, {"doc", Kind::Json, false, nullptr},
  };
  schema::Schema s;
  std::vector<schema::Field> parent, child;
  for (const Link& l : links) {
    parent.push_back(test::field(l.parent_field, l.kind, l.nullable));
    // Every child key is declared Int whatever the parent's kind, so matching values show that a
    // key takes the parent's value as it is.
    child.push_back(test::field(std::string("to_") + l.parent_field, Kind::Int));
  }
  test::add_entity(s, "child", std::move(child));
  test::add_entity(s, "parent", std::move(parent));
  for (const Link& l : links) {
    test::relate(s, "parent", l.parent_field, "child", std::string("to_") + l.parent_field);
    if (l.range) test::constrain(s, ConstraintType::Range, "parent", l.parent_field, l.range);
  }
  Generation whole = WorldGenerator(s).generate(300, 9).value();
  for (const Link& l : links) {
    SCOPED_TRACE(l.parent_field);
    std::set<std::string> parents;
    for (const Row& p : whole.world.entities.at("parent"))
      parents.insert(identity_key(*p.find(l.parent_field)));
    std::set<std::string> drawn;
    for (const Row& c : whole.world.entities.at("child"))
      drawn.insert(identity_key(*c.find(std::string("to_") + l.parent_field)));
    for (const std::string& key : drawn) EXPECT_TRUE(parents.contains(key)) << key;
    // Draws must cover more than half of the distinct parent values, capped at 10: a flag column
    // has two, so both must appear; "small" has at most 11, so more than 5; 300 uuids need more
    // than 10.
    EXPECT_GT(drawn.size(), std::min<size_t>(parents.size() / 2, 10)) << drawn.size();
    if (l.nullable) {
      EXPECT_TRUE(drawn.contains(identity_key(JsonValue::null())));
    }
  }
}

TEST(RunDriver, ASinkErrorEndsTheRunAtOnce) {
  struct Case {
    std::string fail_at;
    std::string last_call;
  };
  // Failures at the first call, at an entity's begin, on a row and at an entity's end; with 3
  // records a failure at "end audit" stops the run before orders starts.
  const Case cases[] = {
      {"start", "start"},
      {"begin users 3", "begin users 3"},
      {"accept users 2", "accept users 2"},
      {"end audit", "end audit"},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    sink.fail_at = c.fail_at;
    Result<RunSummary> run = run_generation(chain_schema(), RunOptions{3, 1, true}, sink);
    ASSERT_FALSE(run.ok()) << c.fail_at;
    // The sink's error message comes back unchanged and no call follows the failing one.
    EXPECT_EQ(run.error().message, "stopped at " + c.fail_at);
    EXPECT_EQ(sink.calls.back(), c.last_call);
  }
}

TEST(RunDriver, ValidationComesBeforeTheSink) {
  schema::Schema s = chain_schema();
  // A relationship naming the unknown entity ghost must be rejected with its message before start
  // reaches the sink.
  s.relationships.push_back({"users", "ghost", "id", "x", schema::Cardinality::OneToMany});
  RecordingSink sink;
  Result<RunSummary> run = run_generation(s, RunOptions{3, 1, true}, sink);
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error().message, "Entity ghost not found");
  EXPECT_TRUE(sink.calls.empty());
}

TEST(RunDriver, QualityCountingChangesNoRow) {
  schema::Schema s = chain_schema();
  // A second, narrower range on orders.total, under which the test expects some violations to be
  // counted.
  s.constraints.push_back({schema::ConstraintType::Range, "orders", "total", "1-2"});
  RecordingSink counted, plain;
  Result<RunSummary> a = run_generation(s, RunOptions{40, 5, true}, counted);
  Result<RunSummary> b = run_generation(s, RunOptions{40, 5, false}, plain);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(counted.rows, plain.rows);
  EXPECT_GT(a->quality.constraint_violations, 0u);
  // The rows the sink took, evaluated as a whole world, must give the same report as counting
  // during the run; with counting off the report stays default.
  GeneratedWorld world;
  world.entities = counted.rows;
  EXPECT_EQ(a->quality, evaluate_world(s, world));
  EXPECT_EQ(b->quality, QualityReport{});
}

// 4 entities of 10 rows in one batch each: 200 ms asleep in the rows the
// sink accepts (5 ms each), or as long in the poll, asked after each of the
// 40 rows made (interval 0; each 5 ms question leaves the clock past it).
TEST(RunDriver, GenerationTimeLeavesOutWhatIsNotGeneration) {
  using std::chrono::milliseconds;
  struct Case {
    const char* asleep_in;
    bool sink_time_counts;
    milliseconds per_row, per_question;
    bool counted;
  };
  const Case cases[] = {
      {"a sink whose time counts", true, milliseconds(5), milliseconds(0), true},
      {"a sink whose time does not count", false, milliseconds(5), milliseconds(0), false},
      {"the poll", true, milliseconds(0), milliseconds(5), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asleep_in);
    SleepingSink sink(c.per_row);
    const RunOptions options{.num_records = 10,
                             .seed = 2,
                             .sink_time_counts = c.sink_time_counts,
                             .poll =
                                 [&c] {
                                   std::this_thread::sleep_for(c.per_question);
                                   return Status::Ok();
                                 },
                             .poll_interval_ns = 0};
    Result<RunSummary> run = run_generation(chain_schema(), options, sink);
    ASSERT_TRUE(run.ok()) << run.error().message;
    // 200 ms is 40 rows times 5 ms: time that counts must reach it, and time left out must keep
    // the run below it.
    if (c.counted) {
      EXPECT_GE(run->generation_time_ms, 200u);
    } else {
      EXPECT_LT(run->generation_time_ms, 200u);
    }
  }
}

// Generation follows a field's last Pattern; evaluation searches the text
// for every Pattern on it. With 300 of them on texts of 500 letters,
// counting the violations costs far more than making the texts, and none of
// it is generation.
TEST(RunDriver, GenerationTimeLeavesOutEvaluationsChecks) {
  using schema::ConstraintType;
  schema::Schema s;
  test::add_entity(s, "docs", {test::field("body", Kind::String)});
  // Three hundred patterns wanting a digit, then a last one of lowercase letters, so each of the
  // 400 texts breaks all 300: 120000 violations.
  for (int i = 0; i < 300; ++i) test::constrain(s, ConstraintType::Pattern, "docs", "body", "[0-9]");
  test::constrain(s, ConstraintType::Pattern, "docs", "body", "^[a-z]+$");
  test::constrain(s, ConstraintType::Length, "docs", "body", "500-500");
  SleepingSink sink;
  // Wall time of the whole call; generation time must stay under a quarter of it.
  int64_t begin = monotonic_now_ns();
  Result<RunSummary> run = run_generation(s, RunOptions{.num_records = 400, .seed = 8}, sink);
  uint64_t call_ms = elapsed_ms_since(begin);
  ASSERT_TRUE(run.ok()) << run.error().message;
  EXPECT_EQ(run->quality.constraint_violations, 300u * 400);
  EXPECT_LT(run->generation_time_ms * 4, call_ms) << run->generation_time_ms;
}

TEST(RunDriver, PollErrorEndsTheRunOnceTheRowsMadeAreHandedOver) {
  RecordingSink sink;
  std::vector<size_t> asked_at;  // how many calls the sink had got by then
  const RunOptions options{.num_records = 700,
                           .seed = 4,
                           .poll =
                               [&]() -> Status {
                                 asked_at.push_back(sink.calls.size());
                                 // The fiftieth question fails, and the run must end with this
                                 // message.
                                 if (asked_at.size() == 50) return Error{"enough"};
                                 return Status::Ok();
                               },
                           .poll_interval_ns = 0};
  Result<RunSummary> run = run_generation(chain_schema(), options, sink);
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error().message, "enough");
  ASSERT_EQ(asked_at.size(), 50u);
  EXPECT_EQ(sink.calls.size(), asked_at.back());  // nothing after the Error
  // The rows made before a question are handed over before it is asked.
  EXPECT_EQ(sink.calls.back().rfind("accept ", 0), 0u) << sink.calls.back();
}

// By time, not by a count of rows: never asked in an interval the run does
// not reach; when rows take longer than the interval (here the sink's part
// of each), after most of them, where a count would ask once a batch.
TEST(RunDriver, PollIsAskedByTime) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    milliseconds per_row;
    int64_t interval_ns;
    size_t min_asks, max_asks;
  };
  // Six rows per entity never reach an hour, so no question is asked; with 15 ms per row and a 5
  // ms interval, 4 entities of 6 rows allow at most 24 questions, one per row, and at least half
  // of them must be asked.
  const Case cases[] = {
      {"an interval of an hour", milliseconds(0), int64_t{3600} * 1'000'000'000, 0, 0},
      {"rows slower than the interval", milliseconds(15), 5'000'000, 4 * 6 / 2, 4 * 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SleepingSink sink(c.per_row);
    size_t asks = 0;
    const RunOptions options{.num_records = 6,
                             .seed = 3,
                             .poll =
                                 [&] {
                                   ++asks;
                                   return Status::Ok();
                                 },
                             .poll_interval_ns = c.interval_ns};
    ASSERT_TRUE(run_generation(chain_schema(), options, sink).ok());
    EXPECT_GE(asks, c.min_asks);
    EXPECT_LE(asks, c.max_asks);
  }
}

TEST(RunDriver, StreamingHandsOutTheSameRowsInChunks) {
  const schema::Schema s = chain_schema();
  Generation whole = WorldGenerator(s).generate(23, 9).value();
  // Chunks of one row, an uneven split of 23, exactly 23 and more than the rows there are.
  for (uint64_t chunk : {1u, 5u, 23u, 100u}) {
    EntityRows streamed;
    std::vector<size_t> sizes;
    // Chunks are appended to their entity in arrival order, so together they must rebuild each
    // entity's rows in order.
    ChunkSink sink = [&](const std::string& entity, const RowList& rows) {
      sizes.push_back(rows.size());
      for (const Row& r : rows) streamed[entity].push_back(r);
      return Status::Ok();
    };
    Result<StreamTotals> totals = generate_streaming(s, 23, 9, chunk, sink);
    ASSERT_TRUE(totals.ok());
    // 4 entities of 23 rows give 92 records.
    EXPECT_EQ(totals->record_count, 4u * 23);
    EXPECT_EQ(streamed, whole.world.entities) << chunk;
    for (size_t n : sizes) EXPECT_LE(n, chunk);
  }
}
