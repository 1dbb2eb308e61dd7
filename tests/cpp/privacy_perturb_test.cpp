/*
 * Tests how perturbed numbers are written back, the Laplace noise draw, and how a generated world
 * is privatized. `store_like` rounds a noisy double into the kind of the cell it replaces.
 * `laplace_noise` consumes one 64-bit word per value. `privatize_world` picks the Int and Float
 * fields, charges the budget once, skips nulls and non-object rows and clamps to Range bounds.
 * `generate_private` runs the plain generator first and then perturbs with a noise stream derived
 * from the run's seed. Refusals and failed generations leave the budget unspent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "generator/world.h"
#include "privacy/perturb.h"
#include "privacy/private_generation.h"
#include "test_support.h"

using namespace velloran;
using privacy::store_like;

TEST(StoreLike, RoundsByTheOldCellsKind) {
  const JsonValue old_int = JsonValue::uint(7), old_neg = JsonValue::integer(-7),
                  old_float = JsonValue::real(1.5);
  // Integer cells round half away from zero, and a negative or NaN result stored like an unsigned
  // cell becomes 0.
  EXPECT_EQ(store_like(old_int, 2.5), JsonValue::uint(3));
  EXPECT_EQ(store_like(old_neg, -2.5), JsonValue::integer(-3));
  EXPECT_EQ(store_like(old_int, -0.4), JsonValue::uint(0));
  EXPECT_EQ(store_like(old_int, std::nan("")), JsonValue::uint(0));
  // 1e300 saturates to INT64_MAX, not UINT64_MAX, even for an unsigned cell; -1e300 gives a signed
  // INT64_MIN.
  EXPECT_EQ(store_like(old_int, 1e300), JsonValue::uint(9223372036854775807ull));
  EXPECT_EQ(store_like(old_int, -1e300), JsonValue::integer(INT64_MIN));
  // Float cells keep two decimals, and a result too large or infinite becomes null.
  EXPECT_EQ(store_like(old_float, 0.125), JsonValue::real(0.13));
  EXPECT_EQ(store_like(old_float, 1.005), JsonValue::real(1.0));  // 100.49999999999999
  EXPECT_EQ(store_like(old_float, 1e307), JsonValue::null());
  EXPECT_EQ(store_like(old_float, std::numeric_limits<double>::infinity()), JsonValue::null());
}

TEST(LaplaceNoise, OneDrawPerValueAndRightScale) {
  rng::SeededRng noise(42), reference(42);
  double sum = 0, sum_abs = 0;
  const int n = 200000;
  for (int i = 0; i < n; ++i) {
    // The scale is passed as -2.0, but its magnitude is what counts: the mean absolute value comes
    // out near 2.
    double x = privacy::laplace_noise(noise, -2.0);  // scale b = 2
    reference.draw64();
    sum += x;
    sum_abs += std::fabs(x);
  }
  // Equal next words mean each call took exactly one `draw64`.
  EXPECT_EQ(noise.draw64(), reference.draw64());
  EXPECT_NEAR(sum / n, 0.0, 0.05);
  EXPECT_NEAR(sum_abs / n, 2.0, 0.03);  // E|X| = b for Laplace(0, b)
}

TEST(LaplaceNoise, SignFollowsTheDraw) {
  // u < 0 (low draws) gives -b*(-1)*ln(...) with ln(...) < 0 for |u| > 0:
  // the result's sign is the sign of u, whatever the scale's magnitude.
  rng::SeededRng a(7);
  for (int i = 0; i < 1000; ++i) {
    // The copy reads the same unit value the next call will consume. It is mapped into the open
    // interval (-0.5, 0.5): f = 0 gives -0.5 + 2^-52, so no endpoint is reached.
    rng::SeededRng peek = a;
    double f = peek.unit();
    double u = f * (1.0 - 0x1p-51) + (-0.5 + 0x1p-52);
    double x = privacy::laplace_noise(a, -1.0);
    if (u != 0) {
      EXPECT_EQ(std::signbit(x), std::signbit(u)) << i;
    }
  }
}

namespace {
schema::Schema numbers_schema() {
  using K = schema::FieldType::Kind;
  schema::Schema s;
  // `name` is a String and is never privatized; id, age and total are the numeric targets.
  test::add_entity(s, "users", {test::field("id", K::Int), test::field("name", K::String),
                                test::field("age", K::Int)});
  test::add_entity(s, "orders", {test::field("total", K::Float)});
  return s;
}
}  // namespace

TEST(PrivatizeWorld, TargetsCountsAndEmptyEntities) {
  schema::Schema s = numbers_schema();
  test::constrain(s, schema::ConstraintType::Range, "users", "age", "18-65");
  generator::GeneratedWorld world;
  generator::Row row = JsonValue::object({});
  row.set("id", JsonValue::uint(1));
  row.set("name", JsonValue::string("x"));
  row.set("age", JsonValue::null());
  // The third row is not an object, so it is skipped rather than failing the run.
  world.entities["users"] = {row, row, JsonValue::string("not an object")};
  world.entities["orders"] = {};
  privacy::PrivacyBudget budget = privacy::make_budget(2, 0).value();
  rng::SeededRng noise(1);
  auto report = privacy::privatize_world(s, world, budget, 1.5, noise);
  ASSERT_TRUE(report.ok());
  // Fields are listed in schema order, and orders.total is listed even though that entity has no
  // rows.
  EXPECT_EQ(report->fields_privatized,
            (std::vector<std::string>{"users.id", "users.age", "orders.total"}));
  EXPECT_EQ(report->values_perturbed, 2u);  // two ids; nulls and non-objects skipped
  // Epsilon is charged once for the whole world, not per field or per value.
  EXPECT_EQ(budget.spent_epsilon, 1.5);
  EXPECT_TRUE(world.entities["users"][0].find("age")->is_null());
}

TEST(PrivatizeWorld, RefusalsChargeNothing) {
  schema::Schema s = numbers_schema();
  test::constrain(s, schema::ConstraintType::Range, "orders", "total", "1-nan");
  generator::GeneratedWorld world;
  privacy::PrivacyBudget budget = privacy::make_budget(1, 0).value();
  rng::SeededRng noise(1);
  auto nan_range = privacy::privatize_world(s, world, budget, 0.5, noise);
  ASSERT_FALSE(nan_range.ok());
  // A NaN Range bound is refused before any charge.
  EXPECT_EQ(nan_range.error().message,
            "cannot privatize orders.total: its Range 1-nan has a NaN bound");
  EXPECT_EQ(budget.spent_epsilon, 0.0);

  schema::Schema texts;
  texts.add_entity("t");
  // An entity with no fields leaves nothing numeric, which is its own refusal.
  auto none = privacy::privatize_world(texts, world, budget, 0.5, noise);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message, "no Int/Float fields in this schema to privatize");
}

// The rows are judged before the noise, and the noise has its own stream
// derived from the run's seed: the private rows are the plain rows
// perturbed by that stream, nothing else.
TEST(GeneratePrivate, JudgesTheRowsBeforeTheNoiseAndSeedsTheNoiseFromTheRun) {
  schema::Schema s = numbers_schema();
  s.constraints.push_back({schema::ConstraintType::Range, "users", "age", "18-20"});
  generator::WorldGenerator g(s);
  generator::Generation plain = g.generate(300, 11).value();
  ASSERT_EQ(plain.quality.constraint_violations, 0u);

  privacy::PrivacyBudget budget = privacy::make_budget(2, 0).value();
  auto run = privacy::generate_private(g, 300, 11, budget, 0.1);
  ASSERT_TRUE(run.ok());
  // Quality is judged on the rows before noise, so it matches the plain run while the rows differ.
  EXPECT_EQ(run->quality, plain.quality);
  EXPECT_NE(run->world.entities, plain.world.entities);
  EXPECT_EQ(budget.spent_epsilon, 0.1);

  privacy::PrivacyBudget other = privacy::make_budget(2, 0).value();
  // Seeding a stream with the run seed XOR this constant and perturbing the plain rows reproduces
  // the private rows exactly.
  rng::SeededRng noise(11 ^ 0x50545259);
  ASSERT_TRUE(privacy::privatize_world(s, plain.world, other, 0.1, noise).ok());
  EXPECT_EQ(run->world.entities, plain.world.entities);
}

TEST(GeneratePrivate, AFailedGenerationChargesNothing) {
  schema::Schema s = numbers_schema();
  // The relationship names a missing entity, so generation fails before any noise is charged.
  s.relationships.push_back({"users", "nosuch", "id", "x", schema::Cardinality::OneToMany});
  privacy::PrivacyBudget budget = privacy::make_budget(2, 0).value();
  auto run = privacy::generate_private(generator::WorldGenerator(s), 10, 1, budget, 0.5);
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error().message, "Entity nosuch not found");
  EXPECT_EQ(budget.spent_epsilon, 0.0);
}

TEST(PrivatizeWorld, ClampsToTheLargerZero) {
  // Both bounds zero: the upper bound is +0.0 whichever zero is written
  // first, while a value below the minimum takes the minimum as written.
  struct Case {
    const char* range;
    double cell;
    double expected;
  };
  const Case cases[] = {
      {"-0-0", 0.5, 0.0},   {"-0-0", -0.5, -0.0}, {"-0-0", 0.0, 0.0}, {"-0-0", -0.0, -0.0},
      {"0--0", 0.5, 0.0},   {"0--0", -0.5, 0.0},  {"-0--0", 0.5, -0.0},
  };
  for (const Case& c : cases) {
    schema::Schema s;
    test::add_entity(s, "t", {test::field("x", schema::FieldType::Kind::Float)});
    test::constrain(s, schema::ConstraintType::Range, "t", "x", c.range);
    generator::GeneratedWorld world;
    generator::Row row = JsonValue::object({});
    row.set("x", JsonValue::real(c.cell));
    world.entities["t"] = {row};
    privacy::PrivacyBudget budget = privacy::make_budget(1, 0).value();
    rng::SeededRng noise(1);
    ASSERT_TRUE(privacy::privatize_world(s, world, budget, 1.0, noise).ok());
    double x = world.entities["t"][0].find("x")->number_as_double();
    EXPECT_EQ(x, c.expected) << c.range << " " << c.cell;
    // The sign bit is checked separately because `EXPECT_EQ` treats -0.0 and 0.0 as equal.
    EXPECT_EQ(std::signbit(x), std::signbit(c.expected)) << c.range << " " << c.cell;
  }
}
