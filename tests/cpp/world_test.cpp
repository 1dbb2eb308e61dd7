#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "generator/world.h"
#include "pattern/pattern.h"
#include "test_support.h"

using namespace velloran;
using namespace velloran::generator;
using Kind = schema::FieldType::Kind;
using schema::ConstraintType;

namespace {

GeneratedWorld generate_ok(const schema::Schema& s, uint64_t n, uint64_t seed) {
  Result<Generation> w = WorldGenerator(s).generate(n, seed);
  EXPECT_TRUE(w.ok()) << (w.ok() ? "" : w.error().message);
  return w.ok() ? std::move(w->world) : GeneratedWorld{};
}

std::string error_of(const schema::Schema& s, uint64_t n, uint64_t seed = 1) {
  Result<Generation> w = WorldGenerator(s).generate(n, seed);
  return w.ok() ? "(no error)" : w.error().message;
}

std::vector<JsonValue> column(const RowList& rows, const std::string& field) {
  std::vector<JsonValue> out;
  for (const Row& r : rows) out.push_back(*r.find(field));
  return out;
}

}  // namespace

// Every value of a small two-entity world: users first (orders depends on
// it although declared before it), fields drawn in schema order, rows with
// keys in byte order. Each order's user_id is one of the users' ids, and the
// last order's total pins the stream up to the run's last draw.
TEST(World, PinnedRows) {
  schema::Schema s;
  test::add_entity(s, "orders", {test::field("id", Kind::Uuid), test::field("user_id", Kind::Int),
                                 test::field("total", Kind::Float)});
  test::add_entity(s, "users", {test::field("id", Kind::Int, false, true),
                                test::field("email", Kind::String),
                                test::field("age", Kind::Int, true),
                                test::field("active", Kind::Boolean)});
  test::relate(s, "users", "id", "orders", "user_id");
  test::constrain(s, ConstraintType::Range, "users", "age", "18-65");

  GeneratedWorld w = generate_ok(s, 6, 2024);
  EXPECT_EQ(w.seed, 2024u);
  EXPECT_EQ(w.record_count, 12u);
  ASSERT_EQ(w.entities.size(), 2u);

  const std::vector<std::string> users = {
      R"({"active":true,"age":28,"email":"william.gonzalez@example.net","id":821584})",
      R"({"active":true,"age":null,"email":"barbara.hernandez@shop.test","id":920349})",
      R"({"active":false,"age":51,"email":"richard.gonzalez@example.com","id":644736})",
      R"({"active":true,"age":36,"email":"jessica.hernandez@example.net","id":116197})",
      R"({"active":false,"age":53,"email":"jennifer.jackson@example.com","id":427624})",
      R"({"active":false,"age":30,"email":"charles.williams@mail.test","id":854800})",
  };
  const std::vector<std::string> orders = {
      R"({"id":"57d3d06c-79eb-4920-9c4d-23feb6b3a937","total":9402.47,"user_id":821584})",
      R"({"id":"55faa541-81f8-4cb5-b8d8-5176d40869d4","total":4082.04,"user_id":854800})",
      R"({"id":"5daa6ec8-787d-4972-ad43-eaed6b178a71","total":87.8,"user_id":116197})",
      R"({"id":"e7b3a9c9-876c-4775-894e-57f76dc444a0","total":4831.08,"user_id":644736})",
      R"({"id":"2886aaf0-9c7c-4127-b4b5-0fc3e07b90c5","total":1921.84,"user_id":920349})",
      R"({"id":"411d8447-32a3-4074-98db-b05f302f4c21","total":8509.92,"user_id":427624})",
  };
  std::vector<std::string> got_users, got_orders;
  for (const Row& row : w.entities.at("users")) got_users.push_back(to_compact_json(row));
  for (const Row& row : w.entities.at("orders")) got_orders.push_back(to_compact_json(row));
  EXPECT_EQ(got_users, users);
  EXPECT_EQ(got_orders, orders);
}

TEST(World, TopologicalOrder) {
  struct Rel {
    const char* from;
    const char* to;
  };
  struct Case {
    std::vector<std::string> entities;
    std::vector<Rel> rels;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {{"orders", "users"}, {{"users", "orders"}}, {"users", "orders"}},
      {{"a", "b", "c"}, {}, {"a", "b", "c"}},
      {{"a"}, {{"a", "a"}}, {"a"}},
      // FIFO: the roots first in schema order, then children as freed.
      {{"c", "b", "a", "d"}, {{"a", "c"}, {"b", "d"}, {"d", "c"}}, {"b", "a", "d", "c"}},
      // A cycle and what depends on it come last, in schema order.
      {{"x", "a", "b", "z"}, {{"a", "b"}, {"b", "a"}, {"a", "x"}}, {"z", "x", "a", "b"}},
      // Relationships naming unknown entities add no edge.
      {{"b", "a"}, {{"ghost", "b"}, {"a", "ghost"}}, {"b", "a"}},
      // A repeated edge needs both of its removals.
      {{"b", "a", "c"}, {{"a", "b"}, {"a", "b"}, {"c", "b"}}, {"a", "c", "b"}},
  };
  for (const Case& c : cases) {
    schema::Schema s;
    for (const std::string& e : c.entities) s.add_entity(e);
    for (const Rel& r : c.rels) test::relate(s, r.from, "id", r.to, "pid");
    EXPECT_EQ(topological_order(s), c.order);
  }
}

TEST(World, ConstraintIndex) {
  schema::Schema s;
  test::constrain(s, ConstraintType::Range, "u", "age", "1-5");
  test::constrain(s, ConstraintType::Range, "u", "age", "abc");   // no range: earlier one stays
  test::constrain(s, ConstraintType::Range, "u", "score", "1-2");
  test::constrain(s, ConstraintType::Range, "u", "score", "3-4");  // replaces
  test::constrain(s, ConstraintType::Range, "u", std::nullopt, "7-8");
  test::constrain(s, ConstraintType::Length, "u", "a", "2.7-5.9");
  test::constrain(s, ConstraintType::Length, "u", "b", "-3-4");
  test::constrain(s, ConstraintType::Length, "u", "c", "nan-inf");
  test::constrain(s, ConstraintType::Pattern, "u", "p", "^a");
  test::constrain(s, ConstraintType::Pattern, "u", "p", "(");  // does not compile: earlier one stays
  test::constrain(s, ConstraintType::Custom, "u", "q", "0-1");
  ConstraintIndex index = index_constraints(s.constraints);

  ASSERT_EQ(index.ranges.size(), 2u);
  EXPECT_EQ(index.ranges.at({"u", "age"}).bounds, (NumericRange{1, 5}));
  EXPECT_EQ(index.ranges.at({"u", "score"}).bounds, (NumericRange{3, 4}));
  EXPECT_EQ(index.ranges.at({"u", "score"}).text, "3-4");
  EXPECT_EQ(index.lengths.at({"u", "a"}).bounds, (LengthBounds{2, 5}));
  EXPECT_EQ(index.lengths.at({"u", "b"}).bounds, (LengthBounds{0, 4}));
  EXPECT_EQ(index.lengths.at({"u", "c"}).bounds, (LengthBounds{0, UINT64_MAX}));
  ASSERT_EQ(index.patterns.size(), 1u);
  EXPECT_EQ(index.patterns.at({"u", "p"})->source(), "^a");
}

TEST(World, RelationshipIndexLastWins) {
  schema::Schema s;
  test::relate(s, "a", "id", "c", "pid");
  test::relate(s, "b", "key", "c", "pid");
  test::relate(s, "a", "id", "c", "other");
  RelationshipIndex index = index_relationships(s.relationships);
  ASSERT_EQ(index.parents.size(), 2u);
  EXPECT_EQ(index.parents.at({"c", "pid"}), (FieldKey{"b", "key"}));
  EXPECT_EQ(index.parents.at({"c", "other"}), (FieldKey{"a", "id"}));
}

TEST(World, EmptyShapes) {
  schema::Schema none;
  GeneratedWorld w = generate_ok(none, 1000, 1);
  EXPECT_TRUE(w.entities.empty());
  EXPECT_EQ(w.record_count, 0u);

  schema::Schema s;
  test::add_entity(s, "users", {test::field("id", Kind::Int)});
  s.add_entity("blank");
  GeneratedWorld zero = generate_ok(s, 0, 1);
  ASSERT_EQ(zero.entities.size(), 2u);
  EXPECT_TRUE(zero.entities.at("users").empty());
  EXPECT_EQ(zero.record_count, 0u);

  // An entity without fields gives empty objects and draws nothing: the
  // entity after it gets the values it would get alone.
  schema::Schema blank_first;
  blank_first.add_entity("blank");
  test::add_entity(blank_first, "users", {test::field("id", Kind::Int)});
  schema::Schema alone;
  test::add_entity(alone, "users", {test::field("id", Kind::Int)});
  GeneratedWorld a = generate_ok(blank_first, 4, 9), b = generate_ok(alone, 4, 9);
  EXPECT_EQ(a.entities.at("users"), b.entities.at("users"));
  for (const Row& r : a.entities.at("blank")) EXPECT_EQ(r, JsonValue::object({}));
  EXPECT_EQ(a.entities.at("blank").size(), 4u);
}

TEST(World, ForeignKeysComeFromParentRows) {
  schema::Schema s;
  test::add_entity(s, "orders", {test::field("user_id", Kind::Int, true), test::field("owner", Kind::Int)});
  test::add_entity(s, "users", {test::field("id", Kind::Uuid, false, true)});
  test::relate(s, "users", "id", "orders", "user_id");
  test::relate(s, "users", "id", "orders", "owner");
  GeneratedWorld w = generate_ok(s, 300, 5);
  std::set<std::string> ids;
  for (const Row& r : w.entities.at("users")) ids.insert(r.find("id")->as_string());
  int nulls = 0;
  for (const Row& r : w.entities.at("orders")) {
    const JsonValue& uid = *r.find("user_id");
    if (uid.is_null()) {
      ++nulls;
      continue;
    }
    // An Int field takes the parent's texts.
    EXPECT_TRUE(ids.contains(uid.as_string()));
    EXPECT_TRUE(ids.contains(r.find("owner")->as_string()));
  }
  EXPECT_GT(nulls, 0);
  EXPECT_LT(nulls, 60);
}

TEST(World, LaterRelationshipSuppliesTheField) {
  schema::Schema s;
  test::add_entity(s, "a", {test::field("code", Kind::Enum)});
  s.entities.find("a")->fields.find("code")->field_type = schema::FieldType::enumeration({"from-a"});
  test::add_entity(s, "b", {test::field("code", Kind::Enum)});
  s.entities.find("b")->fields.find("code")->field_type = schema::FieldType::enumeration({"from-b"});
  test::add_entity(s, "c", {test::field("ref", Kind::Int)});
  test::relate(s, "a", "code", "c", "ref");
  test::relate(s, "b", "code", "c", "ref");
  GeneratedWorld w = generate_ok(s, 5, 1);
  for (const Row& r : w.entities.at("c")) EXPECT_EQ(r.find("ref")->as_string(), "from-b");
}

TEST(World, SelfAndCycleFieldsGetValuesByType) {
  schema::Schema s;
  test::add_entity(s, "node", {test::field("id", Kind::Uuid), test::field("parent", Kind::Int)});
  test::relate(s, "node", "id", "node", "parent");
  test::add_entity(s, "x", {test::field("id", Kind::Uuid), test::field("y_ref", Kind::Int)});
  test::add_entity(s, "y", {test::field("id", Kind::Uuid), test::field("x_ref", Kind::Int)});
  test::relate(s, "y", "id", "x", "y_ref");
  test::relate(s, "x", "id", "y", "x_ref");
  GeneratedWorld w = generate_ok(s, 20, 3);
  for (const Row& r : w.entities.at("node")) EXPECT_EQ(r.find("parent")->kind(), JsonValue::Kind::UInt);
  // x comes first among the cycle (schema order) and draws by type; y then
  // takes x's ids.
  for (const Row& r : w.entities.at("x")) EXPECT_EQ(r.find("y_ref")->kind(), JsonValue::Kind::UInt);
  for (const Row& r : w.entities.at("y")) EXPECT_EQ(r.find("x_ref")->kind(), JsonValue::Kind::String);
}

TEST(World, UniqueBooleanKeepsRepeatAfterTwentyRetries) {
  // Two rows use up both booleans; each later row makes twenty retries and
  // keeps its repeat, left as it is (a boolean has no rewrite). The Int
  // after it shows how far the retries took the stream.
  schema::Schema s;
  test::add_entity(s, "t", {test::field("flag", Kind::Boolean, false, true), test::field("after", Kind::Int)});
  GeneratedWorld w = generate_ok(s, 5, 77);
  const std::vector<std::string> expected = {
      R"({"after":806929,"flag":false})", R"({"after":224254,"flag":true})",
      R"({"after":641970,"flag":false})", R"({"after":758594,"flag":false})",
      R"({"after":832944,"flag":true})"};
  std::vector<std::string> got;
  for (const Row& r : w.entities.at("t")) got.push_back(to_compact_json(r));
  EXPECT_EQ(got, expected);
}

TEST(World, UniqueRewrites) {
  // Range 1-3 over 6 rows: once 1, 2 and 3 are taken a repeat v becomes
  // v + n + 1 with n the values seen so far (the fourth row's repeat 2
  // becomes 6, the fifth's 3 becomes 8, the sixth's 3 becomes 9).
  schema::Schema s;
  test::add_entity(s, "t", {test::field("n", Kind::Int, false, true)});
  test::constrain(s, ConstraintType::Range, "t", "n", "1-3");
  GeneratedWorld w = generate_ok(s, 6, 4);
  std::vector<uint64_t> got;
  for (const JsonValue& v : column(w.entities.at("t"), "n")) got.push_back(v.as_uint());
  EXPECT_EQ(got, (std::vector<uint64_t>{2, 3, 1, 6, 8, 9}));

  // A text that keeps repeating: "alpha", then "alpha-2", "alpha-3", "alpha-4".
  schema::Schema t;
  test::add_entity(t, "t", {schema::Field{"w", schema::FieldType::enumeration({"alpha"}), false, true, {}}});
  std::vector<JsonValue> texts = column(generate_ok(t, 4, 1).entities.at("t"), "w");
  EXPECT_EQ(texts, (std::vector<JsonValue>{JsonValue::string("alpha"), JsonValue::string("alpha-2"),
                                           JsonValue::string("alpha-3"),
                                           JsonValue::string("alpha-4")}));
}

// A rewrite can itself be taken when the drawn texts hold digits: with the
// values "x" and "x-3", the rewrite of "x" after two values is "x-3" again,
// a repeat that keeps the number of values seen where it was, so the next
// rewrite repeats too. Evaluation counts each such repeat.
TEST(World, RewritesOfTextsWithDigitsCanRepeat) {
  schema::Schema s;
  test::add_entity(s, "t", {schema::Field{"e", schema::FieldType::enumeration({"x", "x-3"}), false,
                                          true, {}}});
  struct Case {
    uint64_t seed;
    std::vector<const char*> texts;
    uint64_t repeats;
  };
  const Case cases[] = {
      {5, {"x", "x-3", "x-3", "x-3", "x-3", "x-3-3"}, 3},
      {1, {"x-3", "x", "x-3", "x-3-3", "x-3-4", "x-3-5"}, 1},
      {4, {"x-3", "x", "x-3-3", "x-4", "x-5", "x-6"}, 0},
  };
  for (const Case& c : cases) {
    Result<Generation> g = WorldGenerator(s).generate(c.texts.size(), c.seed);
    ASSERT_TRUE(g.ok());
    std::vector<JsonValue> expected;
    for (const char* t : c.texts) expected.push_back(JsonValue::string(t));
    EXPECT_EQ(column(g->world.entities.at("t"), "e"), expected) << "seed " << c.seed;
    EXPECT_EQ(g->quality.uniqueness_violations, c.repeats) << "seed " << c.seed;
  }
}

// Unique integers against a plain reading of the rule: draw, retry twenty
// times while taken, then rewrite a repeat v as v + n + 1 (n the values held
// so far) and keep it even when that too is taken. The ranges fill up, so
// rewrites land above the range, inside it (the negative one) and on values
// already held; the row counts reach past where a field's values are kept
// as one bit each.
TEST(World, UniqueIntegersMatchAPlainReading) {
  struct Case {
    const char* range;  // nullptr: no Range, the default 0-1000000
    int64_t lo;
    uint64_t count;
    uint64_t rows;
  };
  const Case cases[] = {
      {"0-100", 0, 101, 400},
      {"-300-100", -300, 401, 1500},
      {"1-1000000", 1, 1000000, 6000},
      {nullptr, 0, 1000001, 5000},
      {"5-5", 5, 1, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range ? c.range : "no range");
    schema::Schema s;
    test::add_entity(s, "t", {test::field("n", Kind::Int, false, true)});
    if (c.range) test::constrain(s, ConstraintType::Range, "t", "n", c.range);
    GeneratedWorld w = generate_ok(s, c.rows, 31);
    std::vector<JsonValue> got = column(w.entities.at("t"), "n");
    ASSERT_EQ(got.size(), c.rows);

    SeededRng ref(31);
    std::set<int64_t> held;
    uint64_t rewrites = 0, repeats = 0;
    for (uint64_t r = 0; r < c.rows; ++r) {
      auto draw = [&] { return c.lo + static_cast<int64_t>(ref.below64(c.count)); };
      int64_t v = draw();
      bool taken = !held.insert(v).second;
      for (int retry = 0; retry < 20 && taken; ++retry) taken = !held.insert(v = draw()).second;
      if (taken) {
        v += static_cast<int64_t>(held.size()) + 1;
        repeats += !held.insert(v).second;
        ++rewrites;
      }
      ASSERT_EQ(got[r], JsonValue::integer(v)) << "row " << r;
    }
    if (c.count < c.rows) {
      EXPECT_GT(rewrites, 0u);
    }
    if (c.lo < 0) {
      EXPECT_GT(repeats, 0u);
    }
  }
}

// Unique text fields that exhaust small vocabularies (so most rows retry
// twenty times and are rewritten), a Pattern that some vocabulary texts meet
// and others fail, and a Length that maps distinct texts onto one. Stated
// rows pin the retries and rewrites; every row is checked for uniqueness
// and for the form a value or its rewrite must have.
TEST(World, UniqueTextsMatchAPlainReading) {
  std::vector<schema::Field> fields = {
      test::field("email", Kind::String, false, true),
      test::field("title", Kind::String, true, true),
      test::field("last_name", Kind::String, false, true),
      test::field("zip", Kind::String, false, true),
      schema::Field{"e", schema::FieldType::enumeration({"x", "y", "z"}), false, true, {}},
      test::field("phone", Kind::String, false, true),
      test::field("name", Kind::String, false, true),
      test::field("home_city", Kind::String, true, true),
  };
  schema::Schema s;
  test::add_entity(s, "t", fields);
  test::constrain(s, ConstraintType::Pattern, "t", "title", "^[a-h]+$");
  test::constrain(s, ConstraintType::Length, "t", "title", "0-4");
  test::constrain(s, ConstraintType::Length, "t", "last_name", "3-3");
  test::constrain(s, ConstraintType::Length, "t", "zip", "4-4");
  // Enough rows for every vocabulary here to run out, email's 2000 texts
  // included: from then on most rows' attempts are all known to fail.
  const uint64_t n = 4000;
  GeneratedWorld w = generate_ok(s, n, 9);
  const RowList& rows = w.entities.at("t");
  ASSERT_EQ(rows.size(), n);

  struct Stated {
    uint64_t row;
    const char* json;
  };
  const Stated stated[] = {
      {0, R"({"e":"x","email":"jessica.gonzalez@example.com","home_city":"Fairview","last_name":"Jon","name":"James Thomas","phone":"+1-768-297-0343","title":"ewtc","zip":"7642"})"},
      // A null title; the enumeration, the cities and the three-letter
      // last names have run out.
      {25, R"({"e":"y-26","email":"david.gonzalez@example.com","home_city":"Bristol-26","last_name":"Jac-26","name":"Elizabeth Lopez","phone":"+1-929-549-6607","title":null,"zip":"9971"})"},
      // A null city: the rewrites of later cities count one value fewer.
      {40, R"({"e":"z-41","email":"david.brown@mail.test","home_city":null,"last_name":"Wil-41","name":"Richard Rodriguez","phone":"+1-850-618-9172","title":"zapt","zip":"8851"})"},
      {1999, R"({"e":"z-2000","email":"joseph.martin@example.com-2000","home_city":"Bristol-1895","last_name":"Her-2000","name":"Sarah Hernandez-2000","phone":"+1-964-422-6455","title":"drck","zip":"4815"})"},
      // Some emails were rewritten while still free: retries can find one late.
      {2001, R"({"e":"y-2002","email":"charles.garcia@mail.test","home_city":"Arlington-1897","last_name":"Mil-2002","name":"Richard Miller-2002","phone":"+1-720-223-5674","title":"mtcl","zip":"5022"})"},
      {3999, R"({"e":"x-4000","email":"jennifer.moore@shop.test-4000","home_city":"Springfield-3789","last_name":"And-4000","name":"Karen Wilson-4000","phone":"+1-740-862-6707","title":"pmna","zip":"1358"})"},
  };
  for (const Stated& st : stated) EXPECT_EQ(to_compact_json(rows[st.row]), st.json) << "row " << st.row;

  // The form of a value before any rewrite; a rewrite appends "-" and the
  // number of values the field held before it, plus one.
  const std::map<std::string, std::string> base_form = {
      {"email", R"([a-z]+\.[a-z]+@[a-z]+\.[a-z]+)"},
      {"title", "[a-z-]{4}"},
      {"last_name", "[A-Z][a-z]{2}"},
      {"zip", "[0-9]{4}"},
      {"e", "[xyz]"},
      {"phone", R"(\+1-[0-9]{3}-[0-9]{3}-[0-9]{4})"},
      {"name", "[A-Z][a-z]+ [A-Z][a-z]+"},
      {"home_city", "[A-Z][a-z]+"},
  };
  for (const schema::Field& field : fields) {
    SCOPED_TRACE(field.name);
    const RE2 base(base_form.at(field.name));
    const RE2 rewritten("(" + base_form.at(field.name) + ")-([0-9]+)");
    std::set<std::string> seen;
    uint64_t nulls = 0;
    for (uint64_t r = 0; r < n; ++r) {
      const JsonValue& v = *rows[r].find(field.name);
      if (v.is_null()) {
        ASSERT_TRUE(field.nullable) << "row " << r;
        ++nulls;
        continue;
      }
      const std::string& text = v.as_string();
      ASSERT_TRUE(seen.insert(text).second) << "repeat " << text << " in row " << r;
      uint64_t count = 0;
      if (!RE2::FullMatch(text, base)) {
        ASSERT_TRUE(RE2::FullMatch(text, rewritten, static_cast<void*>(nullptr), &count))
            << text << " in row " << r;
        EXPECT_EQ(count, seen.size()) << text << " in row " << r;
      }
    }
    if (field.nullable) {
      EXPECT_GT(nulls, 0u);
    }
  }
}

TEST(World, UniqueForeignKeyOutgrowsItsParents) {
  // Parents hold only 1 and 2; a unique child field over six rows takes both
  // and then rewrites every repeat to v + n + 1, which no parent holds.
  schema::Schema s;
  test::add_entity(s, "p", {test::field("v", Kind::Int)});
  test::add_entity(s, "c", {test::field("pid", Kind::Int, false, true)});
  test::relate(s, "p", "v", "c", "pid");
  test::constrain(s, ConstraintType::Range, "p", "v", "1-2");
  GeneratedWorld w = generate_ok(s, 6, 8);
  std::vector<JsonValue> col = column(w.entities.at("c"), "pid");
  std::multiset<uint64_t> values;
  for (const JsonValue& v : col) values.insert(v.as_uint());
  EXPECT_EQ(values.count(1), 1u);
  EXPECT_EQ(values.count(2), 1u);
  EXPECT_EQ(std::count_if(values.begin(), values.end(), [](uint64_t v) { return v >= 4; }), 4);

  // A unique parent with a one-value range: 5, then 5 + 1 + 1, 5 + 2 + 1, ...
  schema::Schema one;
  test::add_entity(one, "p", {test::field("id", Kind::Int, false, true)});
  test::constrain(one, ConstraintType::Range, "p", "id", "5-5");
  EXPECT_EQ(column(generate_ok(one, 4, 8).entities.at("p"), "id"),
            (std::vector<JsonValue>{JsonValue::uint(5), JsonValue::uint(7), JsonValue::uint(8),
                                    JsonValue::uint(9)}));
}

TEST(World, NullsAndUniqueness) {
  // Nulls of the null chance are not tracked; a null candidate is a value.
  schema::Schema s;
  test::add_entity(s, "p", {test::field("v", Kind::Int, true)});
  test::constrain(s, ConstraintType::Range, "p", "v", "1-1");
  test::add_entity(s, "c", {test::field("v", Kind::Int, true, true)});
  GeneratedWorld w = generate_ok(s, 400, 12);
  int null_count = 0;
  for (const JsonValue& v : column(w.entities.at("c"), "v")) null_count += v.is_null();
  EXPECT_GT(null_count, 1);

  schema::Schema fed;
  test::add_entity(fed, "p", {test::field("v", Kind::Int, true)});
  test::constrain(fed, ConstraintType::Range, "p", "v", "1-1");
  test::add_entity(fed, "c", {test::field("v", Kind::Int, false, true)});
  test::relate(fed, "p", "v", "c", "v");
  // Parents hold 1 and some nulls. Children (not nullable) draw from them:
  // the first null and the first 1 stand, later repeats are rewritten (1 to
  // 1 + n + 1) or kept (null is unchanged by a rewrite).
  GeneratedWorld fw = generate_ok(fed, 400, 12);
  std::vector<JsonValue> col = column(fw.entities.at("c"), "v");
  int ones = 0, children_nulls = 0;
  for (const JsonValue& v : col) {
    ones += v == JsonValue::uint(1);
    children_nulls += v.is_null();
  }
  EXPECT_EQ(ones, 1);
  EXPECT_GE(children_nulls, 1);
}

TEST(World, SameSeedSameRows) {
  schema::Schema s;
  test::add_entity(s, "users", {test::field("id", Kind::Uuid, false, true), test::field("name", Kind::String),
                   test::field("score", Kind::Float, true), test::field("meta", Kind::Json)});
  test::add_entity(s, "orders", {test::field("uid", Kind::String), test::field("at", Kind::DateTime)});
  test::relate(s, "users", "id", "orders", "uid");
  GeneratedWorld a = generate_ok(s, 50, 123), b = generate_ok(s, 50, 123), c = generate_ok(s, 50, 124);
  EXPECT_EQ(a.entities, b.entities);
  EXPECT_NE(a.entities.at("users"), c.entities.at("users"));
}

TEST(World, InertConstraintsChangeNothing) {
  schema::Schema plain;
  test::add_entity(plain, "t", {test::field("n", Kind::Int), test::field("title", Kind::String)});
  schema::Schema noisy = plain;
  test::constrain(noisy, ConstraintType::Range, "t", "n", "abc");
  test::constrain(noisy, ConstraintType::Length, "t", "title", "5");
  test::constrain(noisy, ConstraintType::Pattern, "t", "title", "(");
  test::constrain(noisy, ConstraintType::Custom, "t", "n", "1-2");
  test::constrain(noisy, ConstraintType::Range, "t", std::nullopt, "1-2");
  test::constrain(noisy, ConstraintType::Range, "ghost", "n", "1-2");
  test::constrain(noisy, ConstraintType::Range, "t", "title", "1-2");  // a Range means nothing to text
  EXPECT_EQ(generate_ok(plain, 30, 6).entities, generate_ok(noisy, 30, 6).entities);
}

TEST(World, Failures) {
  schema::Schema bad;
  test::add_entity(bad, "a", {test::field("id", Kind::Int)});
  test::relate(bad, "a", "nope", "ghost", "x");
  test::relate(bad, "a", "id", "a", "missing");
  EXPECT_EQ(error_of(bad, 5),
            "Entity ghost not found; Field nope not found in entity a; Field missing not found in "
            "entity a");

  struct Case {
    ConstraintType type;
    const char* value;
    Kind kind;
    const char* message;
  };
  const Case cases[] = {
      {ConstraintType::Range, "nan--5", Kind::Int,
       "cannot draw a value for users.f from the range nan--5"},
      {ConstraintType::Range, " -1e308-1e308", Kind::Float,
       "cannot draw a value for users.f from the range  -1e308-1e308"},
      {ConstraintType::Range, "nan-1", Kind::Float,
       "cannot draw a value for users.f from the range nan-1"},
      {ConstraintType::Length, "1e30-0", Kind::String,
       "cannot pad users.f to the length 1e30-0: texts are limited to 1073741824 bytes"},
  };
  for (const Case& c : cases) {
    schema::Schema s;
    test::add_entity(s, "users", {test::field("f", c.kind, true)});
    test::constrain(s, c.type, "users", "f", c.value);
    EXPECT_EQ(error_of(s, 3), c.message);
    // Nothing is drawn for no rows, so nothing can fail.
    EXPECT_EQ(error_of(s, 0), "(no error)");
  }

  schema::Schema rows;
  test::add_entity(rows, "users", {test::field("id", Kind::Int)});
  EXPECT_EQ(error_of(rows, uint64_t{1} << 63),
            "cannot hold 9223372036854775808 rows for entity users");
  EXPECT_EQ(error_of(rows, UINT64_MAX),
            "cannot hold 18446744073709551615 rows for entity users");
}

TEST(World, ForeignKeyIgnoresUnreachableRange) {
  schema::Schema s;
  test::add_entity(s, "p", {test::field("id", Kind::Int)});
  test::add_entity(s, "c", {test::field("pid", Kind::Int)});
  test::relate(s, "p", "id", "c", "pid");
  test::constrain(s, ConstraintType::Range, "c", "pid", "nan--5");
  EXPECT_EQ(error_of(s, 3), "(no error)");
}
