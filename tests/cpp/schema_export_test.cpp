/*
 * Pins the JSON and YAML text exports of the schema model character for character. Each test
 * builds a Schema with add_entity and add_field, or pushes straight onto its relationships and
 * constraints lists, then runs to_json_text or to_yaml_text. The output is compared with shared
 * files in the test-data directory or with inline strings. The yaml helper unwraps the Result and
 * turns any error into a test failure. with_value and yaml_value_line reduce a schema to one
 * constraint value, so the scalar-style cases compare only its "value:" line. The cases cover
 * empty containers, null against empty primary keys, YAML quoting and block styles, JSON escapes,
 * long keys, a reset entity and texts the YAML emitter refuses.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <climits>
#include <string>

#include "schema/export.h"
#include "schema/model.h"
#include "test_support.h"

using namespace velloran::schema;

namespace {

using velloran::test::field;

// Two entities, an Enum field, a relationship and two constraints, one of
// them without a field and with a value that must be quoted in YAML.
Schema users_and_orders() {
  Schema s;
  s.add_entity("users");
  // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions returning
  // void and this one returns the Schema.
  EXPECT_TRUE(
      s.add_field("users", field("id", FieldType::of(FieldType::Kind::Int), false, true)).ok());
  EXPECT_TRUE(
      s.add_field("users", field("status", FieldType::enumeration({"active", "inactive"}))).ok());
  s.add_entity("orders");
  EXPECT_TRUE(s.add_field("orders", field("user_id", FieldType::of(FieldType::Kind::Int), true,
                                          false, {"indexed"}))
                  .ok());
  // The order is from entity, to entity, from field, to field, cardinality, the same layout the
  // parser tests read from from_entity/to_entity/from_field/to_field.
  s.relationships.push_back({"users", "orders", "id", "user_id", Cardinality::OneToMany});
  s.constraints.push_back({ConstraintType::Range, "users", "id", "1-500"});
  // No field, and a value of "true" that YAML would read as a boolean, so the export must quote
  // it.
  s.constraints.push_back({ConstraintType::Custom, "orders", std::nullopt, "true"});
  return s;
}

std::string yaml(const Schema& s) {
  velloran::Result<std::string> r = to_yaml_text(s);
  // gtest evaluates the streamed message only when the check fails, so r.error() is reached only
  // for a failed result.
  EXPECT_TRUE(r.ok()) << r.error().message;
  // An empty string makes the caller's comparison fail visibly rather than calling value() on an
  // error.
  return r.ok() ? r.value() : "";
}

// A schema whose only text of interest is one constraint value.
Schema with_value(std::string value) {
  Schema s;
  s.constraints.push_back({ConstraintType::Custom, "e", std::nullopt, std::move(value)});
  return s;
}

std::string yaml_value_line(const std::string& value) {
  std::string out = yaml(with_value(value));
  // with_value gives a single constraint, so the first "  value: " is its key. Dropping the two
  // indent spaces keeps everything to the end of the output, so the expectations also pin that
  // this is the last line written. When no match is found, the whole output comes back and shows
  // in the failure.
  size_t at = out.find("  value: ");
  return at == std::string::npos ? out : out.substr(at + 2);
}

std::string read_test_data(const std::string& name) {
  // Binary mode keeps line endings byte for byte, since the expected files are compared exactly.
  std::ifstream in(std::string(VELLORAN_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// The exports of the worked example, character for character; the Python
// tests read the same files.
TEST(SchemaExport, WorkedExampleJson) {
  EXPECT_EQ(to_json_text(users_and_orders()), read_test_data("worked_example.json"));
}

TEST(SchemaExport, WorkedExampleYaml) {
  EXPECT_EQ(yaml(users_and_orders()), read_test_data("worked_example.yaml"));
}

TEST(SchemaExport, EmptySchema) {
  // The JSON text ends at the closing brace with no newline, while the YAML ends with one.
  EXPECT_EQ(to_json_text(Schema{}),
            "{\n  \"entities\": {},\n  \"relationships\": [],\n  \"constraints\": []\n}");
  EXPECT_EQ(yaml(Schema{}), "entities: {}\nrelationships: []\nconstraints: []\n");
}

TEST(SchemaExport, EmptyContainersAndAbsentTexts) {
  Schema s;
  s.add_entity("a");
  ASSERT_TRUE(s.add_field("a", field("f", FieldType::enumeration({}))).ok());
  // Both enumerations must be accepted: an empty list is written in flow form as "!Enum []", while
  // a single empty value is written as a block list holding ''.
  ASSERT_TRUE(s.add_field("a", field("g", FieldType::enumeration({""}))).ok());
  s.add_entity("b");
  // Entity a keeps an absent primary key, written as null; b gets a present but empty one, written
  // as ''.
  s.entities.find("b")->primary_key = "";
  EXPECT_EQ(yaml(s), R"(entities:
  a:
    name: a
    fields:
      f:
        name: f
        field_type: !Enum []
        nullable: false
        unique: false
        constraints: []
      g:
        name: g
        field_type: !Enum
        - ''
        nullable: false
        unique: false
        constraints: []
    primary_key: null
  b:
    name: b
    fields: {}
    primary_key: ''
relationships: []
constraints: []
)");
  std::string json = to_json_text(s);
  // The expected indentation follows the JSON nesting: two spaces per level, with field_type five
  // levels deep.
  EXPECT_NE(json.find("\"field_type\": {\n            \"Enum\": []\n          }"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"Enum\": [\n              \"\"\n            ]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"fields\": {},\n      \"primary_key\": \"\""), std::string::npos) << json;
}

// Texts a YAML reader would take for something else are quoted; others stay
// plain unless libyaml itself needs quotes.
TEST(SchemaExport, YamlScalarStyles) {
  // Quoted cases are texts a reader would take for a boolean, null, integer (decimal, hex, octal,
  // binary, leading zeros) or float. The plain cases, such as yes, on, inf, 1_000, 1e999, dates
  // and an uppercase 0X prefix, are written bare. The last rows are quoted or escaped because
  // libyaml itself needs it.
  struct Case {
    std::string text;
    std::string written;
  } cases[] = {
      {"true", "'true'"},   {"False", "'False'"}, {"null", "'null'"},  {"~", "'~'"},
      {"", "''"},           {"12", "'12'"},       {"-5", "'-5'"},      {"+5", "'+5'"},
      {"0x1F", "'0x1F'"},   {"-0o17", "'-0o17'"}, {"+0b101", "'+0b101'"},
      {"1e5", "'1e5'"},     {".5", "'.5'"},       {"1.", "'1.'"},      {"-1.5E-3", "'-1.5E-3'"},
      {".inf", "'.inf'"},   {"+.INF", "'+.INF'"}, {"-.Inf", "'-.Inf'"}, {".NaN", "'.NaN'"},
      {"007", "'007'"},     {"-01", "'-01'"},     {"0", "'0'"},
      {"340282366920938463463374607431768211455", "'340282366920938463463374607431768211455'"},
      {"-170141183460469231731687303715884105728", "'-170141183460469231731687303715884105728'"},
      // Beyond the integer limits a hex form is no number; decimals still are floats.
      {"0x100000000000000000000000000000000", "0x100000000000000000000000000000000"},
      {"yes", "yes"},       {"on", "on"},         {"inf", "inf"},      {"nan", "nan"},
      {"+.nan", "+.nan"},   {"1_000", "1_000"},   {"0x", "0x"},        {"1-500", "1-500"},
      {"1e999", "1e999"},   {"1e", "1e"},         {"++1", "++1"},      {"+-1", "+-1"},
      {"2024-01-01", "2024-01-01"},                {"0X1F", "0X1F"},
      {"a: b", "'a: b'"},   {" lead", "' lead'"}, {"#x", "'#x'"},
      {"a\tb", "\"a\\tb\""}, {"é", "é"},
  };
  // The case text is streamed into the message so a failing row can be identified.
  for (const Case& c : cases)
    EXPECT_EQ(yaml_value_line(c.text), "value: " + c.written + "\n") << "text: " << c.text;
}

TEST(SchemaExport, MultiLineTextIsLiteral) {
  // Without a trailing newline the literal block uses strip chomping "|-"; with exactly one
  // trailing newline it uses plain "|". Lines are indented four spaces under the list item.
  EXPECT_EQ(yaml_value_line("a\nb"), "value: |-\n    a\n    b\n");
  EXPECT_EQ(yaml_value_line("a\n"), "value: |\n    a\n");
  EXPECT_EQ(to_json_text(with_value("a\nb")).find("\"value\": \"a\\nb\"") != std::string::npos,
            true);
}

TEST(SchemaExport, JsonEscapes) {
  std::string json = to_json_text(with_value("q\"b\\\x01\b\t\n\f\r\x7f/é"));
  EXPECT_NE(json.find("\"value\": \"q\\\"b\\\\\\u0001\\b\\t\\n\\f\\r\x7f/é\""), std::string::npos)
      << json;
}

TEST(SchemaExport, LongKeysUseExplicitForm) {
  // The switch between forms falls between 128 and 129 characters. A 128-character key still takes
  // the implicit "key:" form, and one character more needs the explicit "? key" / ": value" form.
  for (size_t length : {128u, 129u}) {
    std::string name(length, 'k');
    Schema s;
    s.add_entity(name);
    std::string out = yaml(s);
    std::string implicit = "entities:\n  " + name + ":\n    name: " + name + "\n";
    std::string explicit_form =
        "entities:\n  ? " + name + "\n  : name: " + name + "\n    fields: {}\n";
    // Only the leading part is compared, since the rest of the entity is the same in both forms.
    EXPECT_EQ(out.substr(0, (length == 128 ? implicit : explicit_form).size()),
              length == 128 ? implicit : explicit_form)
        << out;
  }
}

TEST(SchemaExport, ResetEntityShowsEmptyAtOldPosition) {
  Schema s = users_and_orders();
  // The primary key is set first so the reset can be seen to clear it back to null.
  s.entities.find("users")->primary_key = "id";
  // Adding an existing name resets that entity: its fields and primary key are dropped, but it
  // stays ahead of orders.
  s.add_entity("users");
  std::string out = yaml(s);
  std::string head =
      "entities:\n  users:\n    name: users\n    fields: {}\n    primary_key: null\n"
      "  orders:\n";
  EXPECT_EQ(out.substr(0, head.size()), head);
  EXPECT_NE(to_json_text(s).find("\"users\": {\n      \"name\": \"users\",\n"
                                 "      \"fields\": {},\n      \"primary_key\": null"),
            std::string::npos);
}

TEST(SchemaExport, TextsLibyamlCannotTake) {
  // A lone 0xff byte is not valid UTF-8, so the export must return an error instead of text.
  Schema bad_utf8 = with_value("\xff");
  velloran::Result<std::string> r = to_yaml_text(bad_utf8);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "text is not valid UTF-8");

  // One byte past what libyaml's int length can count.
  Schema huge = with_value(std::string(static_cast<size_t>(INT_MAX) + 1, 'a'));
  // This builds a 2 GiB string (INT_MAX + 1 bytes) just to reach the length check.
  r = to_yaml_text(huge);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "text too long for the YAML emitter");
}
