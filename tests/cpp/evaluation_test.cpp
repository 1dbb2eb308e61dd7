/*
 * Checks the quality report that WorldGenerator::evaluate and evaluate_world build from a world's
 * rows. A report holds one check per declared field per row, null violations for missing or null
 * cells of non-nullable fields, repeats within each unique field, and violations of Range, Length
 * and Pattern constraints, all folded into a fidelity score. Small hand-built row lists pin each
 * count with worked numbers. The last tests compare the tally generate returns with a fresh full
 * pass over its own rows, on a schema built to set off every kind of violation.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "generator/evaluation.h"
#include "test_support.h"
#include "generator/world.h"

using namespace velloran;
using namespace velloran::generator;
using Kind = schema::FieldType::Kind;
using schema::ConstraintType;

namespace {

// Builds an object row through set, one cell per pair, so any row layout can be written by hand.
Row row(std::vector<std::pair<std::string, JsonValue>> cells) {
  JsonValue r = JsonValue::object({});
  for (auto& [k, v] : cells) r.set(k, std::move(v));
  return r;
}

// One-field rows holding `values` under `field`.
RowList cells(const std::string& field, std::vector<JsonValue> values) {
  RowList rows;
  for (JsonValue& v : values) rows.push_back(row({{field, std::move(v)}}));
  return rows;
}

JsonValue S(const char* s) { return JsonValue::string(s); }
JsonValue U(uint64_t u) { return JsonValue::uint(u); }
JsonValue D(double d) { return JsonValue::real(d); }

// Wraps the rows in an otherwise default GeneratedWorld, so only the entities matter, and judges
// them with a generator built on the schema.
QualityReport evaluate(const schema::Schema& s, EntityRows entities) {
  GeneratedWorld w;
  w.entities = std::move(entities);
  return WorldGenerator(s).evaluate(w);
}

}  // namespace

TEST(Evaluation, EmptyWorldsScoreOne) {
  schema::Schema s;
  test::add_entity(s, "a", {test::field("x", Kind::String), test::field("y", Kind::String)});
  test::add_entity(s, "b", {test::field("z", Kind::String)});
  // No entities at all and entities with empty row lists both give zero counts and a score of
  // exactly 1.0.
  EXPECT_EQ(evaluate(s, {}), (QualityReport{0, 0, 0, 0, 1.0}));
  EXPECT_EQ(evaluate(s, {{"a", {}}, {"b", {}}}), (QualityReport{0, 0, 0, 0, 1.0}));
  // An entity without fields adds nothing, however many rows it has.
  schema::Schema blank;
  blank.add_entity("e");
  // Seven rows that are not even objects: with no fields declared there is nothing to check, so no
  // checks and no null violations appear.
  EXPECT_EQ(evaluate(blank, {{"e", RowList(7, JsonValue::uint(1))}}), (QualityReport{0, 0, 0, 0, 1.0}));
}

TEST(Evaluation, CellsAndNulls) {
  schema::Schema s;
  test::add_entity(s, "a", {test::field("x", Kind::String), test::field("y", Kind::String, true), test::field("z", Kind::String)});
  test::add_entity(s, "b", {test::field("p", Kind::String), test::field("q", Kind::String)});
  RowList a;
  for (int i = 0; i < 10; ++i) a.push_back(row({{"x", S("v")}, {"y", JsonValue::null()}, {"z", S("v")}}));
  RowList b(10, row({{"p", U(1)}, {"q", U(2)}}));
  QualityReport r = evaluate(s, {{"a", a}, {"b", b}});
  // Checks are rows times declared fields: 10 × 3 for a plus 10 × 2 for b gives 50, and
  // null_violations stays 0 even though b holds ints in String fields.
  EXPECT_EQ(r.total_checks, 50u);
  EXPECT_EQ(r.null_violations, 0u);  // y is nullable

  // The same y not nullable: one violation per row; a missing cell counts too.
  schema::Schema strict;
  test::add_entity(strict, "a", {test::field("x", Kind::String), test::field("y", Kind::String), test::field("z", Kind::String)});
  a[0] = row({{"x", S("v")}, {"z", S("v")}});
  // Nine rows hold an explicit null in y and row 0 lacks y entirely, so each of the ten rows gives
  // one violation.
  EXPECT_EQ(evaluate(strict, {{"a", a}}).null_violations, 10u);

  // A row that is no object: a null violation for each non-nullable field,
  // and never a repeat.
  schema::Schema u;
  test::add_entity(u, "a", {test::field("x", Kind::String, false, true), test::field("y", Kind::String, true, true)});
  // Three rows over two fields give 6 checks; each non-object row counts a null for x only, since
  // y is nullable, and the object row's two 3s sit in different fields, so nothing repeats.
  QualityReport nr = evaluate(u, {{"a", {JsonValue::uint(3), JsonValue::uint(3), row({{"x", U(3)}, {"y", U(3)}})}}});
  EXPECT_EQ(nr.total_checks, 6u);
  EXPECT_EQ(nr.null_violations, 2u);
  EXPECT_EQ(nr.uniqueness_violations, 0u);
}

TEST(Evaluation, Uniqueness) {
  struct Case {
    std::vector<JsonValue> values;
    uint64_t repeats;
  };
  // Each occurrence after the first counts once, so three 5s give 2; 1, 1.0 and "1" stay three
  // values, as do 0.0 and -0.0, while two empty objects repeat and the empty array meets neither.
  const Case cases[] = {
      {{U(5), U(5), U(5), U(7)}, 2},
      {{U(1), D(1.0), S("1")}, 0},
      {{D(0.0), D(-0.0)}, 0},
      {{JsonValue::null(), JsonValue::null(), S("a"), S("a")}, 1},  // nulls are never repeats
      {{JsonValue::object({}), JsonValue::object({}), JsonValue::array({})}, 1},
  };
  for (const Case& c : cases) {
    schema::Schema s;
    // One nullable unique field, so the nulls in the fourth case count neither as null violations
    // nor as repeats.
    test::add_entity(s, "a", {test::field("x", Kind::String, true, true)});
    EXPECT_EQ(evaluate(s, {{"a", cells("x", c.values)}}).uniqueness_violations, c.repeats)
        << to_compact_json(JsonValue::array(c.values));
  }
  // Rows of one entity need not share a layout.
  schema::Schema mixed;
  test::add_entity(mixed, "a", {test::field("x", Kind::String, false, true)});
  RowList rows = {row({{"x", U(1)}}), row({{"a", U(0)}, {"x", U(1)}}),
                  row({{"a", U(0)}, {"b", U(0)}, {"x", U(2)}}), row({{"x", U(2)}}),
                  row({{"a", U(2)}, {"b", U(2)}})};
  QualityReport m = evaluate(mixed, {{"a", rows}});
  // x reads 1, 1, 2, 2 and is missing from the last row: two repeats, and the missing cell is a
  // null violation rather than a value.
  EXPECT_EQ(m.uniqueness_violations, 2u);
  EXPECT_EQ(m.null_violations, 1u);

  // Counted per field and per entity: the same value elsewhere is no repeat;
  // a field that is not unique counts nothing.
  schema::Schema s;
  test::add_entity(s, "a", {test::field("x", Kind::String, false, true), test::field("y", Kind::String, false, true), test::field("z", Kind::String)});
  test::add_entity(s, "b", {test::field("x", Kind::String, false, true)});
  RowList a = {row({{"x", U(1)}, {"y", U(1)}, {"z", U(9)}}), row({{"x", U(2)}, {"y", U(2)}, {"z", U(9)}})};
  // a.x and a.y each hold 1 and 2, b.x holds a lone 1, and z repeats 9 but is not unique, so
  // nothing counts.
  EXPECT_EQ(evaluate(s, {{"a", a}, {"b", cells("x", {U(1)})}}).uniqueness_violations, 0u);
}

TEST(Evaluation, Constraints) {
  struct Case {
    ConstraintType type;
    const char* value;
    std::vector<JsonValue> values;
    uint64_t violations;
  };
  // Range bounds are inclusive and read from min-max: an inverted range such as 10-5 or 3-0 admits
  // nothing, an unparseable or one-number value judges nothing, a NaN bound fails everything, and
  // non-numbers escape Range just as non-strings escape Length and Pattern. Length counts bytes,
  // Pattern matches anywhere in the text, an invalid pattern judges nothing, and Custom is never
  // judged.
  const Case cases[] = {
      {ConstraintType::Range, "0-100", {U(100), D(100.5), U(0), JsonValue::integer(-1)}, 2},
      {ConstraintType::Range, "10-5", {U(7), U(10), D(5.0)}, 3},
      {ConstraintType::Range, "abc", {U(1000)}, 0},
      {ConstraintType::Range, "5", {U(1000)}, 0},
      {ConstraintType::Range, "nan-5", {U(1)}, 1},
      {ConstraintType::Range, "0-100", {S("1000"), JsonValue::boolean(true), JsonValue::null()}, 0},
      {ConstraintType::Range, "-inf-inf", {U(UINT64_MAX), JsonValue::integer(INT64_MIN)}, 0},
      {ConstraintType::Length, "2-4", {S("a"), S("ab"), S("abcd"), S("abcde")}, 2},
      {ConstraintType::Length, "2-2", {S("\xC3\xA9"), S("e")}, 1},  // two bytes make length 2
      {ConstraintType::Length, "3-0", {S("abc"), S("")}, 2},
      {ConstraintType::Length, "0-0", {S(""), S("a")}, 1},
      {ConstraintType::Length, "-5-2", {S(""), S("abc")}, 1},
      {ConstraintType::Length, "-5--1", {S(""), S("a")}, 2},
      {ConstraintType::Length, "2-4", {U(1), U(100000)}, 0},
      {ConstraintType::Pattern, "^[a-z]+$", {S("abc"), S("abc1")}, 1},
      {ConstraintType::Pattern, "[0-9]", {S("ab1c"), S("abc")}, 1},
      {ConstraintType::Pattern, "abc", {S("xabcx")}, 0},
      {ConstraintType::Pattern, "(", {S("anything")}, 0},
      {ConstraintType::Pattern, "^[a-z]+$", {U(12), JsonValue::array({S("1")})}, 0},
      {ConstraintType::Custom, "0-1", {U(5), S("x")}, 0},
  };
  for (const Case& c : cases) {
    schema::Schema s;
    test::add_entity(s, "a", {test::field("x", Kind::String, true)});
    // The field is nullable so nulls never add to the counts; only the one constraint can.
    s.constraints.push_back(schema::Constraint{c.type, "a", "x", c.value});
    QualityReport r = evaluate(s, {{"a", cells("x", c.values)}});
    EXPECT_EQ(r.constraint_violations, c.violations)
        << schema::constraint_type_name(c.type) << " " << c.value;
    EXPECT_EQ(r.total_checks, c.values.size());  // the second pass adds no checks
  }
}

TEST(Evaluation, ConstraintTargets) {
  schema::Schema s;
  test::add_entity(s, "a", {test::field("x", Kind::String, true)});
  // Constraints pile up in s across the evaluations below, so each expectation includes every
  // constraint added before it.
  auto constrain = [&](std::string entity, std::optional<std::string> field) {
    s.constraints.push_back(schema::Constraint{ConstraintType::Range, entity, field, "0-1"});
  };
  constrain("a", std::nullopt);  // no field
  constrain("ghost", "x");       // no row list
  RowList rows = {row({{"x", U(5)}, {"extra", U(5)}}), JsonValue::uint(5), row({{"x", JsonValue::null()}})};
  // No constraint names a.x yet: one has no field and one names an entity with no rows, so the 5
  // in x is not judged.
  EXPECT_EQ(evaluate(s, {{"a", rows}}).constraint_violations, 0u);
  // A field the schema does not declare: the rows decide.
  constrain("a", "extra");
  // Only the first row's extra=5 fails 0-1; the non-object row and the row without extra are
  // skipped.
  EXPECT_EQ(evaluate(s, {{"a", rows}}).constraint_violations, 1u);
  // An entity with rows but not in the schema is still checked by the second pass.
  constrain("loose", "x");
  // The loose entity's 9 adds one to a's earlier violation, giving 2.
  EXPECT_EQ(evaluate(s, {{"a", rows}, {"loose", cells("x", {U(9)})}}).constraint_violations, 2u);
}

TEST(Evaluation, Score) {
  schema::Schema s;
  test::add_entity(s, "a", {test::field("x", Kind::String)});
  // 10 cells, 4 nulls, 8 constraint violations: clamped to 0.
  s.constraints.push_back(schema::Constraint{ConstraintType::Range, "a", "x", "0-1"});
  std::vector<JsonValue> ten = {JsonValue::null(), JsonValue::null(), JsonValue::null(), U(0), U(1),
                                U(1), U(9), U(9), U(9), U(9)};
  RowList rows = cells("x", ten);
  rows[3] = row({{"y", U(9)}});  // a missing cell is a null too
  schema::Schema twice = s;  // the same Range twice: each violation counts twice
  twice.constraints.push_back(s.constraints[0]);
  // Nulls at rows 0, 1 and 2 plus the missing cell at 3 give 4; of the six values left the four 9s
  // fail 0-1 once per copy, giving 8; 1 − 12/10 = −0.2 is floored to 0.
  QualityReport r = evaluate(twice, {{"a", rows}});
  EXPECT_EQ(r.total_checks, 10u);
  EXPECT_EQ(r.null_violations, 4u);
  EXPECT_EQ(r.constraint_violations, 8u);
  EXPECT_EQ(r.fidelity_score, 0.0);

  std::vector<JsonValue> twenty(19, U(1));
  twenty.push_back(U(9));
  // Nineteen 1s and one 9: one violation in 20 checks gives 1 − 1/20 = 0.95.
  EXPECT_EQ(evaluate(s, {{"a", cells("x", twenty)}}).fidelity_score, 0.95);
}

TEST(Evaluation, GeneratedWorldKeepsItsConstraints) {
  schema::Schema s;
  test::add_entity(s, "users", {test::field("id", Kind::Int, false, true),
                                test::field("age", Kind::Int, true), test::field("code", Kind::String)});
  test::constrain(s, ConstraintType::Range, "users", "age", "18-65");
  test::constrain(s, ConstraintType::Length, "users", "code", "3-5");
  test::constrain(s, ConstraintType::Pattern, "users", "code", "^[a-z]");
  WorldGenerator g(s);
  // 200 rows of three fields give 600 checks, and the test expects generation to break none of the
  // constraints it was given, both in a separate evaluate and in the report generate returns.
  Result<Generation> w = g.generate(200, 5);
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(g.evaluate(w->world), (QualityReport{600, 0, 0, 0, 1.0}));
  EXPECT_EQ(w->quality, (QualityReport{600, 0, 0, 0, 1.0}));
}

namespace {

// Unique fields that run out of values (rewrites of every kind, some landing
// on taken values), nulls of every origin (the null chance, overflowing
// floats, nullable parents feeding non-nullable unique children), several
// constraints on one field, and constraints that judge nothing.
schema::Schema crowded_schema() {
  schema::Schema s;
  test::add_entity(s, "a", {test::field("k", Kind::Int, false, true), test::field("neg", Kind::Int, true, true),
               test::field("f", Kind::Float, false, true), test::field("huge", Kind::Float, false, true),
               test::field("w", Kind::String, false, true), test::field("b", Kind::Boolean, false, true),
               test::field("e", schema::FieldType::enumeration({"x", "y"}), true, true),
               test::field("j", Kind::Json, false, true), test::field("ln", Kind::String, false, true),
               test::field("d", Kind::DateTime, false, true), test::field("zip", Kind::String, true, false)});
  test::add_entity(s, "b", {test::field("ak", Kind::Int, false, true), test::field("aw", Kind::String, true, true),
               test::field("an", Kind::Int, false, true), test::field("ab", Kind::Boolean, false, true),
               test::field("self", Kind::Int, false, false)});
  // An entity with no fields: its rows add no checks.
  test::add_entity(s, "blank", {});
  test::relate(s, "a", "k", "b", "ak");
  test::relate(s, "a", "w", "b", "aw");
  test::relate(s, "a", "neg", "b", "an");
  test::relate(s, "a", "b", "b", "ab");
  // b relates to itself, ak feeding self.
  test::relate(s, "b", "ak", "b", "self");
  test::constrain(s, ConstraintType::Range, "a", "k", "1-40");
  test::constrain(s, ConstraintType::Range, "a", "k", "1-20");  // both judge; generation uses the later
  test::constrain(s, ConstraintType::Range, "a", "neg", "-20--1");
  test::constrain(s, ConstraintType::Range, "a", "f", "0-0.3");
  test::constrain(s, ConstraintType::Range, "a", "huge", "1e300-1.7e308");
  test::constrain(s, ConstraintType::Pattern, "a", "w", "^[a-c]+$");
  test::constrain(s, ConstraintType::Length, "a", "w", "2-3");
  test::constrain(s, ConstraintType::Pattern, "a", "w", "^a");
  test::constrain(s, ConstraintType::Length, "a", "ln", "5-0");  // generation: no maximum
  // An unparseable Range, an invalid pattern, and the constraints below on a missing field, a
  // missing entity, no field or the Custom type all judge nothing in evaluation.
  test::constrain(s, ConstraintType::Range, "a", "d", "abc");
  test::constrain(s, ConstraintType::Pattern, "a", "zip", "(");
  test::constrain(s, ConstraintType::Range, "b", "ak", "3-30");
  test::constrain(s, ConstraintType::Length, "b", "aw", "1-2");
  test::constrain(s, ConstraintType::Range, "a", "nosuch", "0-1");
  test::constrain(s, ConstraintType::Range, "nosuch", "k", "0-1");
  test::constrain(s, ConstraintType::Range, "a", std::nullopt, "0-1");
  test::constrain(s, ConstraintType::Custom, "a", "k", "whatever");
  return s;
}

schema::Schema shop_schema() {
  schema::Schema s;
  test::add_entity(s, "users", {test::field("id", Kind::Int, false, true), test::field("email", Kind::String, false, true),
                   test::field("phone", Kind::String, true, false)});
  test::add_entity(s, "orders", {test::field("id", Kind::Uuid, false, true), test::field("user_id", Kind::Int),
                    test::field("total", Kind::Float)});
  test::relate(s, "users", "id", "orders", "user_id");
  test::constrain(s, ConstraintType::Range, "users", "id", "1-1000000");
  test::constrain(s, ConstraintType::Range, "orders", "total", "1-5000");
  return s;
}

}  // namespace

// generate counts while it makes the rows; the counts must be those of a
// full pass over the rows it returns, whatever the schema makes happen.
TEST(Evaluation, GenerationTallyMatchesAFullPass) {
  struct Case {
    const char* name;
    schema::Schema schema;
    uint64_t rows, seed;
  };
  const Case cases[] = {
      {"crowded, one row", crowded_schema(), 1, 2},
      {"crowded", crowded_schema(), 300, 3},
      {"crowded, more rows", crowded_schema(), 2000, 4},
      {"shop", shop_schema(), 500, 42},
      {"no rows", crowded_schema(), 0, 1},
  };
  for (const Case& c : cases) {
    WorldGenerator g(c.schema);
    Result<Generation> w = g.generate(c.rows, c.seed);
    ASSERT_TRUE(w.ok()) << c.name;
    // The whole report, score included, must match evaluate_world run afresh on the returned
    // world.
    EXPECT_EQ(w->quality, evaluate_world(c.schema, w->world)) << c.name;
  }
  // The crowded schema reaches every count, so the comparison above is not
  // one of zeros.
  GeneratedWorld w = WorldGenerator(crowded_schema()).generate(300, 3).value().world;
  QualityReport r = evaluate_world(crowded_schema(), w);
  EXPECT_GT(r.null_violations, 0u);
  EXPECT_GT(r.uniqueness_violations, 0u);
  EXPECT_GT(r.constraint_violations, 0u);
}

