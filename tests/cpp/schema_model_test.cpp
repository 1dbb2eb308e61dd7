/*
 * Checks the in-memory Schema and the text vocabulary parsers. add_entity resets an existing name
 * in place, add_field replaces a field by name without moving it and fails for an unknown entity,
 * validate reports relationship endpoint problems in relationship order without checking
 * constraints, and clone gives a copy that keeps entity order but shares nothing.
 * parse_field_type, parse_cardinality and parse_constraint_type match case-insensitively, and
 * their lowered text is available even when the value is refused. The ordering tests read keys
 * through names, which walks the container's iteration order.
 */
#include <gtest/gtest.h>

#include "schema/model.h"
#include "schema/vocabulary.h"
#include "test_support.h"

using namespace velloran::schema;

using velloran::test::field;
using Kind = FieldType::Kind;

namespace {
// Field keys in iteration order, which the replace test relies on being insertion order.
std::vector<std::string> names(const Entity& e) {
  std::vector<std::string> out;
  for (const auto& [k, f] : e.fields) out.push_back(k);
  return out;
}
}  // namespace

TEST(SchemaModel, ResetEntityKeepsPosition) {
  Schema s;
  s.add_entity("users");
  s.add_entity("orders");
  ASSERT_TRUE(s.add_field("users", field("id", Kind::Int)).ok());
  s.entities.find("users")->primary_key = "id";
  // Re-adding "users" after "orders" exists shows whether a reset entity moves to the back.
  s.add_entity("users");
  // ASSERT stops here, because the next lines dereference find results that assume the entity
  // survived.
  ASSERT_EQ(s.entities.begin()->first, "users");
  EXPECT_TRUE(s.entities.find("users")->fields.empty());
  EXPECT_FALSE(s.entities.find("users")->primary_key.has_value());
}

TEST(SchemaModel, ReplaceFieldInPlace) {
  Schema s;
  s.add_entity("users");
  for (const char* n : {"a", "b", "c"}) ASSERT_TRUE(s.add_field("users", field(n, Kind::Int)).ok());
  // Replacing "b" with a String field must keep it between "a" and "c".
  ASSERT_TRUE(s.add_field("users", field("b", Kind::String)).ok());
  EXPECT_EQ(names(*s.entities.find("users")), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(s.entities.find("users")->fields.find("b")->field_type.kind, FieldType::Kind::String);
}

TEST(SchemaModel, AddFieldToMissingEntity) {
  Schema s;
  // The failed add must not create the missing entity as a side effect.
  velloran::Status st = s.add_field("orders", field("id", Kind::Int));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message, "Entity orders not found");
  EXPECT_TRUE(s.entities.empty());
}

TEST(SchemaModel, ValidationMessageOrder) {
  Schema s;
  s.add_entity("users");
  ASSERT_TRUE(s.add_field("users", field("id", Kind::Int)).ok());
  velloran::test::relate(s, "users", "id", "orders", "user_id");
  velloran::test::relate(s, "users", "uid", "users", "id", Cardinality::OneToOne);
  // One message for each bad endpoint, in the order the relationships were added.
  EXPECT_EQ(s.validate(), (std::vector<std::string>{"Entity orders not found",
                                                    "Field uid not found in entity users"}));
  // validate_joined returns the same messages joined with "; " as a single error.
  EXPECT_EQ(s.validate_joined().error().message,
            "Entity orders not found; Field uid not found in entity users");

  Schema self_missing;
  velloran::test::relate(self_missing, "a", "x", "a", "y", Cardinality::OneToOne);
  // Both ends of a self-relationship name the missing entity, and the message is not deduplicated.
  EXPECT_EQ(self_missing.validate(),
            (std::vector<std::string>{"Entity a not found", "Entity a not found"}));
}

TEST(SchemaModel, ConstraintsAreNotValidated) {
  Schema s;
  // A Range constraint naming an absent entity and field still passes validate.
  velloran::test::constrain(s, ConstraintType::Range, "nosuch", "nofield", "1-2");
  EXPECT_TRUE(s.validate().empty());
}

TEST(SchemaModel, CloneIsIndependent) {
  Schema s;
  s.add_entity("b");
  s.add_entity("a");
  Schema copy = s.clone();
  // Changes to the original must not show in the copy, and the copy keeps "b" ahead of "a".
  ASSERT_TRUE(s.add_field("a", field("x", Kind::Int)).ok());
  EXPECT_TRUE(copy.entities.find("a")->fields.empty());
  EXPECT_EQ(copy.entities.begin()->first, "b");
  // The reverse direction: adding to the copy leaves the original untouched.
  ASSERT_TRUE(copy.add_field("b", field("y", Kind::Int)).ok());
  EXPECT_TRUE(s.entities.find("b")->fields.empty());
}

TEST(Vocabulary, FieldTypes) {
  using K = FieldType::Kind;
  struct Case { const char* text; std::optional<K> kind; };
  // Matching ignores case and accepts the synonyms shown, such as INTEGER, Double and TimeStamp.
  // Surrounding whitespace is not trimmed, and a bare or malformed enum is refused.
  const Case cases[] = {
      {"Int", K::Int},           {"INTEGER", K::Int},    {"Double", K::Float},
      {"TimeStamp", K::DateTime}, {"UUID", K::Uuid},     {"Json", K::Json},
      {"bool", K::Boolean},      {"string", K::String},  {"int ", std::nullopt},
      {"\tint", std::nullopt},   {"str", std::nullopt},  {"enum", std::nullopt},
      {"enum[a]", std::nullopt}, {"enum (a)", std::nullopt}, {"date", std::nullopt},
  };
  for (const Case& c : cases) {
    auto p = parse_field_type(c.text);
    // ASSERT here ensures p.value is never dereferenced when it is empty.
    ASSERT_EQ(p.value.has_value(), c.kind.has_value()) << c.text;
    if (c.kind) {
      EXPECT_EQ(p.value->kind, *c.kind) << c.text;
    }
  }
  // "Text" is refused as a type, yet its lowered text is still returned, for use in error
  // messages.
  EXPECT_EQ(parse_field_type("Text").lowered, "text");
}

TEST(Vocabulary, EnumCutting) {
  using V = std::vector<std::string>;
  struct Case { const char* text; V values; };
  // Values are split on commas, trimmed and lowercased. Repeated "enum(" prefixes and trailing ')'
  // characters come off, but a ')' followed by other text stays. A missing ')' is accepted, and
  // empty and duplicate values are kept.
  const Case cases[] = {
      {"enum(a,b,c)", {"a", "b", "c"}},  {"Enum(Active, Inactive)", {"active", "inactive"}},
      {"enum()", {""}},                  {"enum(", {""}},
      {"enum(a,,b)", {"a", "", "b"}},    {"enum(a, b,", {"a", "b", ""}},
      {"enum(a))", {"a"}},               {"enum(enum(x))", {"x"}},
      {"enum((a))", {"(a"}},             {"enum(a)b", {"a)b"}},
      {"enum(a) ", {"a)"}},              {"enum( x , y )", {"x", "y"}},
      {"enum(x,x)", {"x", "x"}},         {"ENUM(A)", {"a"}},
      {"enum(\xC2\xA0z\xC2\xA0)", {"z"}},
  };
  for (const Case& c : cases) {
    auto p = parse_field_type(c.text);
    ASSERT_TRUE(p.value.has_value()) << c.text;
    EXPECT_EQ(p.value->kind, FieldType::Kind::Enum);
    EXPECT_EQ(p.value->enum_values, c.values) << c.text;
  }
}

TEST(Vocabulary, CardinalitiesAndConstraintTypes) {
  EXPECT_EQ(parse_cardinality("1:N").value, Cardinality::OneToMany);
  EXPECT_EQ(parse_cardinality("ONE_TO_MANY").value, Cardinality::OneToMany);
  EXPECT_EQ(parse_cardinality("N:M").value, Cardinality::ManyToMany);
  EXPECT_EQ(parse_cardinality("one_to_one").value, Cardinality::OneToOne);
  // Hyphenated and camel-case names are refused, including the model's own names as the export
  // writes them.
  for (const char* bad : {"n:1", "m:n", "one-to-many", "OneToMany"})
    EXPECT_FALSE(parse_cardinality(bad).value) << bad;
  EXPECT_EQ(parse_cardinality("N:1").lowered, "n:1");

  EXPECT_EQ(parse_constraint_type("RANGE").value, ConstraintType::Range);
  EXPECT_EQ(parse_constraint_type("Pattern").value, ConstraintType::Pattern);
  EXPECT_EQ(parse_constraint_type("cUsToM").value, ConstraintType::Custom);
  EXPECT_EQ(parse_constraint_type("length").value, ConstraintType::Length);
  // Only the exact type words match, so near words such as "regex" or "ranges" are refused.
  for (const char* bad : {"regex", "ranges"}) EXPECT_FALSE(parse_constraint_type(bad).value);
}
