/*
 * Checks read_schema_document, which turns YAML text into a YamlSchema with optional entities,
 * relationships and constraints, or else returns an error message. The helpers error_of and
 * read_ok wrap that call: the first gives the message, and the second expects success and returns
 * the schema. The cases cover empty input, scalars kept as written, flags, optional texts,
 * repeated names, skipped keys, nesting and repetition limits, aliases, record and syntax errors,
 * and extra documents. Error messages are compared whole, so every path, description and position
 * must match exactly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "parser/yaml_events.h"
#include "parser/yaml_records.h"

using velloran::Result;
using velloran::parser::read_schema_document;
using velloran::parser::kMaxNesting;
using velloran::parser::YamlSchema;

namespace {

// On success this returns a sentinel instead of an empty string, so a test that expects a message
// can never pass on a successful read.
std::string error_of(const std::string& text) {
  Result<YamlSchema> r = read_schema_document(text);
  return r.ok() ? "<read without error>" : r.error().message;
}

// A failure is recorded with the input and message without stopping the test, and a default schema
// is returned; callers check s.entities before using only_field.
YamlSchema read_ok(const std::string& text) {
  Result<YamlSchema> r = read_schema_document(text);
  EXPECT_TRUE(r.ok()) << text << "\n-> " << r.error().message;
  return r.ok() ? r.value() : YamlSchema{};
}

// Keys come back in iteration order, so comparing them against a written list also checks that
// maps keep their keys in document order.
std::vector<std::string> keys_of(const auto& map) {
  std::vector<std::string> out;
  for (const auto& [k, v] : map) out.push_back(k);
  return out;
}

// Dereferences the first entity and its first field without checks, so at least one of each must
// exist.
const velloran::parser::YamlField& only_field(const YamlSchema& s) {
  return s.entities->begin()->second.fields.begin()->second;
}

// A field record "f" in entity "u", written in flow style on line 1 so that
// columns are easy to count: the record's brace stands at column 28 and its
// first member starts at column 29.
std::string field_doc(const std::string& members) {
  // Worked column: field_doc("type: {a: 1}") puts the first member at column 29, and "type: " is
  // six characters, so the value starts at column 35, as the error in RecordErrors expects.
  return "entities: {u: {fields: {f: {" + members + "}}}}";
}

struct ErrorCase {
  const char* name;
  std::string text;
  std::string message;
};

// EXPECT_EQ rather than ASSERT_EQ, so every case is checked and each failure is labelled with its
// name.
void expect_errors(const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.name;
}

}  // namespace

// The inputs are empty text, a comment, a bare start marker, a start and end marker, a lone UTF-8
// byte order mark and blank lines; each must succeed with all three members absent.
TEST(YamlRecords, EmptyDocumentsHaveNoMembers) {
  for (const char* text : {"", "# only a comment\n", "---", "---\n...\n", "\xEF\xBB\xBF", "\n\n"}) {
    YamlSchema s = read_ok(text);
    EXPECT_FALSE(s.entities || s.relationships || s.constraints) << text;
  }
}

TEST(YamlRecords, EmptyOrNullEntitiesGiveNone) {
  // An explicit empty mapping gives a present but empty map, whereas each null spelling below
  // leaves the member absent.
  EXPECT_TRUE(read_ok("entities: {}").entities->empty());
  for (const char* text : {"entities:", "entities: ~", "entities: null", "entities: !!null NULL"})
    EXPECT_FALSE(read_ok(text).entities.has_value()) << text;
  // A key with nothing after it reads as an empty fields map, while an explicit "fields: ~" is an
  // error in RecordErrors.
  EXPECT_TRUE(read_ok("entities:\n  users: {fields: }").entities->find("users")->fields.empty());
}

TEST(YamlRecords, ReadsAWholeDocument) {
  YamlSchema s = read_ok(R"(# schema
entities:
  users:
    fields:
      id: {type: Int, unique: true, nullable: False, constraints: [a, ~, ""]}
      name:
        type: String
    primary_key: id
  orders:
    primary_key: ~
    fields:
relationships:
- from_entity: users
  to_entity: orders
  from_field: id
  to_field: user_id
  cardinality: 1:N
constraints:
- {constraint_type: range, entity: users, field: id, value: 1-10}
- {constraint_type: custom, entity: orders, value: 18, field: ""}
)");
  ASSERT_TRUE(s.entities);
  EXPECT_EQ(keys_of(*s.entities), (std::vector<std::string>{"users", "orders"}));
  const auto& users = *s.entities->find("users");
  EXPECT_EQ(keys_of(users.fields), (std::vector<std::string>{"id", "name"}));
  const auto& id = *users.fields.find("id");
  EXPECT_EQ(id.type, "Int");
  EXPECT_EQ(id.unique, true);
  EXPECT_EQ(id.nullable, false);
  // Inside a list, "~" and an empty quoted text stay as texts instead of becoming nulls.
  EXPECT_EQ(id.constraints, (std::vector<std::string>{"a", "~", ""}));
  const auto& name = *users.fields.find("name");
  EXPECT_FALSE(name.nullable || name.unique || name.constraints);
  EXPECT_EQ(users.primary_key, "id");
  // An explicit null primary key is absent, not an empty string.
  EXPECT_FALSE(s.entities->find("orders")->primary_key);
  EXPECT_TRUE(s.entities->find("orders")->fields.empty());
  ASSERT_EQ(s.relationships->size(), 1u);
  // The aggregate order is from_entity, to_entity, from_field, to_field, cardinality; "1:N" is
  // kept as plain text.
  EXPECT_EQ((*s.relationships)[0],
            (velloran::parser::YamlRelationship{"users", "orders", "id", "user_id", "1:N"}));
  ASSERT_EQ(s.constraints->size(), 2u);
  EXPECT_EQ((*s.constraints)[0],
            (velloran::parser::YamlConstraint{"range", "users", "id", "1-10"}));
  // The written key order does not matter: value comes before field in the document, yet the empty
  // field and the text "18" land in their declared places.
  EXPECT_EQ((*s.constraints)[1],
            (velloran::parser::YamlConstraint{"custom", "orders", "", "18"}));
}

// Plain scalars keep their written text whatever YAML would resolve them to.
TEST(YamlRecords, TextsAreTakenAsWritten) {
  struct Case {
    const char* written;
    const char* text;
  } cases[] = {{"5", "5"},        {"\"5\"", "5"},     {"5.0", "5.0"},   {"1.50", "1.50"},
               {"true", "true"},  {"~", "~"},         {"", ""},         {"1-10", "1-10"},
               {"'it''s'", "it's"}, {"\"a\\tb\"", "a\tb"}, {"!!int 7", "7"},
               {"|-\n          x\n          y", "x\ny"}, {">\n          x\n          y", "x y\n"}};
  // Each case sits in a block document; block scalars are indented ten spaces, deeper than the
  // "type:" key at eight. Literal "|-" drops the final newline, while folded ">" joins the lines
  // with a space and keeps it.
  for (const Case& c : cases) {
    YamlSchema s = read_ok(std::string("entities:\n  u:\n    fields:\n      f:\n        type: ") +
                           c.written + "\n");
    // Skipped on a failed read, which read_ok has already reported, so only_field is never reached
    // without an entity.
    if (s.entities) {
      EXPECT_EQ(only_field(s).type, c.text) << c.written;
    }
  }
}

// Only the three case spellings of true and false count as flags, and null spellings leave the
// flag absent. A !!str or !!bool tag on those words is still accepted, but RecordErrors shows that
// a quoted 'true' and a folded block are refused.
TEST(YamlRecords, FlagsTakeOnlyTheSixSpellings) {
  struct Case {
    const char* written;
    std::optional<bool> value;
  } cases[] = {{"true", true},   {"True", true},      {"TRUE", true},    {"false", false},
               {"False", false}, {"FALSE", false},    {"~", std::nullopt}, {"", std::nullopt},
               {"null", std::nullopt}, {"!!null Null", std::nullopt}, {"!!str true", true},
               {"!!bool |-\n          true", true}};
  for (const Case& c : cases) {
    YamlSchema s = read_ok(std::string("entities:\n  u:\n    fields:\n      f:\n        type: t\n"
                                       "        nullable: ") +
                           c.written + "\n");
    if (s.entities) {
      EXPECT_EQ(only_field(s).nullable, c.value) << c.written;
    }
  }
}

// Null spellings give no value and quoted texts keep their text. A tag decides only for plain
// scalars: "!!str ~" keeps "~", while "!!null 'x'" still yields "x".
TEST(YamlRecords, OptionalTexts) {
  struct Case {
    const char* written;
    std::optional<std::string> value;
  } cases[] = {{"", std::nullopt},   {"~", std::nullopt},   {"NULL", std::nullopt},
               {"!!null ~", std::nullopt}, {"\"\"", ""},   {"'null'", "null"},
               {"!!str ~", "~"},     {"!!null 'x'", "x"},   {"id", "id"}};
  for (const Case& c : cases) {
    YamlSchema s = read_ok(std::string("constraints:\n- constraint_type: c\n  entity: e\n"
                                       "  value: v\n  field: ") +
                           c.written + "\n");
    if (s.constraints) {
      EXPECT_EQ((*s.constraints)[0].field, c.value) << c.written;
    }
  }
}

// Repeated names in a map are not errors: the later value replaces the earlier one, and the key
// keeps its first position. The second "a" replaces the whole entity, so its fields are only z and
// x, with x typed "three".
TEST(YamlRecords, RepeatedNamesReplaceInPlace) {
  YamlSchema s = read_ok(R"(entities:
  a: {fields: {x: {type: one}, y: {type: y}, x: {type: two}}}
  b: {fields: {}}
  a: {fields: {z: {type: z}, x: {type: three}}}
)");
  EXPECT_EQ(keys_of(*s.entities), (std::vector<std::string>{"a", "b"}));
  const auto& a = *s.entities->find("a");
  EXPECT_EQ(keys_of(a.fields), (std::vector<std::string>{"z", "x"}));
  EXPECT_EQ(a.fields.find("x")->type, "three");
}

// A number, a quoted empty text, the merge key and "~" are all taken as literal name texts.
TEST(YamlRecords, NamesAreAnyScalarText) {
  YamlSchema s = read_ok("entities:\n  1: {fields: }\n  \"\": {fields: }\n  <<: {fields: }\n"
                         "  ~: {fields: }\n");
  EXPECT_EQ(keys_of(*s.entities), (std::vector<std::string>{"1", "", "<<", "~"}));
}

TEST(YamlRecords, UnknownKeysAreSkippedWhateverTheirShape) {
  // As deep as parsing goes: the root mapping is the first level.
  std::string deep(kMaxNesting - 1, '[');
  deep += std::string(kMaxNesting - 1, ']');
  YamlSchema s = read_ok("x: " + deep + "\nx: &m {a: 1, a: 2}\nentities:\n  u:\n    Type: 1\n"
                         "    fields: {f: {type: t, extra: {b: [1, {c: *m}], fields: 1}}}\n");
  EXPECT_EQ(only_field(s).type, "t");
}

TEST(YamlRecords, NestingLimitStopsParsingAtTheDeepCollection) {
  auto repeat = [](std::string_view s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  std::string indented;  // block mappings, one level per line
  // Line i+1 is indented i spaces, so the key on the last line, at line and column kMaxNesting +
  // 1, opens the first mapping past the limit.
  for (size_t i = 0; i <= kMaxNesting; ++i) indented += std::string(i, ' ') + "k:\n";
  // Worked columns: "x: " fills three columns, so the kMaxNesting-th bracket is at column 3 +
  // kMaxNesting. Each "{a: " is four wide, so the kMaxNesting-th brace is at column 4 *
  // kMaxNesting. An unclosed run fails at the same column, because the limit is hit before the end
  // of the stream. Under a root sequence, the root's type error comes before any descent.
  expect_errors({
      {"flow sequences under the root mapping", "x: " + repeat("[", kMaxNesting) +
           repeat("]", kMaxNesting),
       "recursion limit exceeded at line 1 column " + std::to_string(3 + kMaxNesting)},
      {"flow mappings", "x: " + repeat("{a: ", 100000),
       "recursion limit exceeded at line 1 column " + std::to_string(4 * kMaxNesting)},
      {"far deeper, never closed", "x: " + repeat("[", 100000),
       "recursion limit exceeded at line 1 column " + std::to_string(3 + kMaxNesting)},
      {"under a root sequence the root's type is refused first",
       repeat("[", 100000) + repeat("]", 100000),
       "invalid type: sequence, expected struct YamlSchema"},
      {"block mappings", indented,
       "recursion limit exceeded at line " + std::to_string(kMaxNesting + 1) + " column " +
           std::to_string(kMaxNesting + 1)},
      // Nodes before the limit are read first, as before a syntax error.
      {"a record error comes first", "relationships: x\ny: " + repeat("[", kMaxNesting),
       "relationships: invalid type: string \"x\", expected a sequence at line 1 column 16"},
  });
  // A realistic document is far from the limit.
  YamlSchema s = read_ok(
      "entities:\n  u:\n    fields:\n      f:\n        type: t\n        constraints: [a]\n");
  // One flow sequence inside five block levels reads normally.
  EXPECT_EQ(only_field(s).constraints, (std::vector<std::string>{"a"}));
}

TEST(YamlRecords, AliasesReadAsTheAnchoredNode) {
  // "templates" is an unknown key whose value is skipped, yet its anchors are still defined. An
  // alias serves as an entity name, a whole field record, a scalar and a list; the space before
  // the colon in "*word :" keeps the colon out of the alias name.
  YamlSchema s = read_ok(R"(templates:
  id: &id {type: Int, unique: true, constraints: &c [pk]}
  name: &word users
entities:
  *word :
    fields:
      id: *id
      other: {type: *word, constraints: *c}
)");
  const auto& users = *s.entities->find("users");
  EXPECT_EQ(keys_of(users.fields), (std::vector<std::string>{"id", "other"}));
  EXPECT_EQ(users.fields.find("id")->type, "Int");
  EXPECT_EQ(users.fields.find("id")->unique, true);
  EXPECT_EQ(users.fields.find("other")->type, "users");
  EXPECT_EQ(users.fields.find("other")->constraints, (std::vector<std::string>{"pk"}));
}

TEST(YamlRecords, RecordErrors) {
  expect_errors({
      {"missing type",
       "entities:\n  users:\n    fields:\n      id:\n        nullable: true\n",
       "entities.users.fields.id: missing field `type` at line 5 column 9"},
      {"flag yes",
       "entities:\n  users:\n    fields:\n      id:\n        nullable: yes\n        type: int\n",
       "entities.users.fields.id.nullable: invalid type: string \"yes\", expected a boolean at "
       "line 5 column 19"},
      {"entity without value", "entities:\n  users:\n",
       "entities.users: missing field `fields` at line 2 column 9"},
      {"null entity", "entities:\n  users: ~\n",
       "entities.users: invalid type: unit value, expected struct YamlEntity at line 2 column 10"},
      {"null fields", "entities:\n  users: {fields: ~}\n",
       "entities.users.fields: invalid type: unit value, expected a map at line 2 column 19"},
      {"first missing key in key order",
       "relationships:\n- from_entity: a\n  from_field: b\n  to_field: c\n",
       "relationships[0]: missing field `to_entity` at line 2 column 3"},
      {"constraint keys in order", "constraints:\n- {constraint_type: c, field: f}\n",
       "constraints[0]: missing field `entity` at line 2 column 3"},
      {"duplicate before reading a malformed value",
       "relationships:\n- from_entity: a\n  from_entity: [b\n",
       "relationships[0]: duplicate field `from_entity` at line 2 column 3"},
      {"duplicate at the root", "entities: {}\nentities: {}\n", "duplicate field `entities`"},
      {"duplicate at the root after a comment", "# c\nentities: {}\nentities: [x]\n",
       "duplicate field `entities` at line 2 column 1"},
      {"list given a text", "relationships: x\n",
       "relationships: invalid type: string \"x\", expected a sequence at line 1 column 16"},
      {"list given a map", "constraints: {}\n",
       "constraints: invalid type: map, expected a sequence at line 1 column 14"},
      {"root list", "- a\n", "invalid type: sequence, expected struct YamlSchema"},
      {"root list after a blank line", "\n- a\n",
       "invalid type: sequence, expected struct YamlSchema at line 2 column 1"},
      {"root text", "hello", "invalid type: string \"hello\", expected struct YamlSchema"},
      {"root null", "~", "invalid type: unit value, expected struct YamlSchema"},
      {"unknown key with case", field_doc("Type: int"),
       "entities.u.fields.f: missing field `type` at line 1 column 28"},
      {"merge key is an unknown key",
       "base: &base {type: int}\nentities:\n  u:\n    fields:\n      f:\n        <<: *base\n",
       "entities.u.fields.f: missing field `type` at line 6 column 9"},
      {"entities given a number", "entities: 5",
       "entities: invalid type: integer `5`, expected a map at line 1 column 11"},
      {"text given a map", field_doc("type: {a: 1}"),
       "entities.u.fields.f.type: invalid type: map, expected a string at line 1 column 35"},
      {"text given a list", "constraints: [{constraint_type: [x]}]",
       "constraints[0].constraint_type: invalid type: sequence, expected a string at line 1 "
       "column 33"},
      {"list element text given a list", field_doc("type: t, constraints: [a, [b]]"),
       "entities.u.fields.f.constraints[1]: invalid type: sequence, expected a string at line 1 "
       "column 55"},
      {"record given a number", "relationships: [5]",
       "relationships[0]: invalid type: integer `5`, expected struct YamlRelationship at line 1 "
       "column 17"},
      {"record given a quoted empty text", "constraints: ['']",
       "constraints[0]: invalid type: string \"\", expected struct YamlConstraint at line 1 "
       "column 15"},
      {"empty list element is a record without keys", "relationships:\n- \n",
       "relationships[0]: missing field `from_entity` at line 2 column 2"},
      {"record key is a list", field_doc("[type]: int"),
       "entities.u.fields.f: invalid type: sequence, expected field identifier at line 1 column "
       "29"},
      {"name is a map", "entities: {{a: 1}: {fields: }}",
       "entities: invalid type: map, expected a string at line 1 column 12"},
      {"null-tagged text that is no null", field_doc("type: t, unique: !!null no"),
       "entities.u.fields.f.unique: invalid value: string \"no\", expected null at line 1 "
       "column 46"},
      {"null-tagged empty text", "constraints: [{field: !!null , entity: e}]",
       "constraints[0].field: invalid value: unit value, expected null at line 1 column 23"},
      {"quoted true is no flag", field_doc("type: t, unique: 'true'"),
       "entities.u.fields.f.unique: invalid type: string \"true\", expected a boolean at line 1 "
       "column 46"},
      {"folded block tagged bool is no flag", "entities:\n  u:\n    fields:\n      f:\n"
       "        type: t\n        unique: !!bool >-\n          true\n",
       "entities.u.fields.f.unique: invalid type: string \"true\", expected a boolean at line 6 "
       "column 17"},
  });
}

// How the value found is described in "invalid type" messages.
TEST(YamlRecords, ValueDescriptions) {
  struct Case {
    const char* written;
    const char* description;
  } cases[] = {
      {"1", "integer `1`"},
      {"-0", "integer `0`"},
      {"+17", "integer `17`"},
      {"0x1F", "integer `31`"},
      {"-0o17", "integer `-15`"},
      {"0b101", "integer `5`"},
      {"18446744073709551616", "integer `18446744073709551616`"},
      {"007", "string \"007\""},
      {"0x", "string \"0x\""},
      {"1.5", "floating point `1.5`"},
      {"1e3", "floating point `1000.0`"},
      {"-2.", "floating point `-2.0`"},
      {".5", "floating point `0.5`"},
      {"1e-7", "floating point `0.0000001`"},
      {".inf", "floating point `inf`"},
      {"-.Inf", "floating point `-inf`"},
      {".NaN", "floating point `NaN`"},
      {"1e999", "string \"1e999\""},
      {"on", "string \"on\""},
      {"\"true\"", "string \"true\""},
      {"'1'", "string \"1\""},
      {"\"q\\\"b\\\\s\\tt\\nn\\x01\\x7f\"", "string \"q\\\"b\\\\s\\tt\\nn\\u{1}\\u{7f}\""},
      {"\"é\"", "string \"é\""},
      {"[]", "sequence"},
      {"{}", "map"},
      {"''", "string \"\""},
  };
  for (const Case& c : cases) {
    std::string text = std::string("constraints: [{constraint_type: t, entity: e, value: v, "
                                   "field: f}]\nentities: {u: {fields: {f: {type: t, nullable: ") +
                       c.written + "}}}}";
    EXPECT_EQ(error_of(text), std::string("entities.u.fields.f.nullable: invalid type: ") +
                                  c.description + ", expected a boolean at line 2 column 48")
        << c.written;
  }
}

TEST(YamlRecords, AliasErrorsCarryTheAliasPathAndTheAnchorPlace) {
  expect_errors({
      {"record through an alias",
       "base: &base\n  nullable: true\nentities:\n  u:\n    fields:\n      id: *base\n",
       "entities.u.fields.id: missing field `type` at line 1 column 7"},
      {"value through an alias", "x: &v [1]\nconstraints: [{constraint_type: *v}]\n",
       "constraints[0].constraint_type: invalid type: sequence, expected a string at line 1 "
       "column 4"},
      {"key through an alias",
       "k: &k users\nentities:\n  *k : {fields: {f: {type: t, unique: 1}}}\n",
       "entities.?.fields.f.unique: invalid type: integer `1`, expected a boolean at line 3 "
       "column 39"},
      {"alias key that is a map", "m: &m {a: 1}\nentities: {*m : {fields: }}\n",
       "entities: invalid type: map, expected a string at line 1 column 4"},
      {"unknown anchor", "entities:\n  u: *nowhere\n", "unknown anchor at line 2 column 6"},
      {"unknown anchor inside a skipped value", "x: [*nowhere]\nentities: 5\n",
       "unknown anchor at line 1 column 5"},
  });
}

TEST(YamlRecords, RepetitionLimit) {
  // Each level aliases the previous one 30 times: 27000 texts, far more
  // than 100 aliases per event of the document.
  std::string text = "s: &s x\nc: &c [";
  // Thirty aliases at each of three levels give 30 × 30 × 30 texts once expanded.
  for (int i = 0; i < 30; ++i) text += "*s, ";
  text += "]\nf: &f {type: t, constraints: *c}\nfs: &fs {";
  for (int i = 0; i < 30; ++i) text.append("f").append(std::to_string(i)).append(": *f, ");
  text += "}\ne: &e {fields: *fs}\nentities: {";
  for (int i = 0; i < 30; ++i) text.append("e").append(std::to_string(i)).append(": *e, ");
  text += "}\n";
  // The limit message carries no position.
  EXPECT_EQ(error_of(text), "repetition limit exceeded");

  // A modest reuse of a record stays within the limit.
  YamlSchema s = read_ok("x: &f {type: t}\nentities: {u: {fields: {a: *f, b: *f, c: *f}}}");
  EXPECT_EQ(s.entities->find("u")->fields.size(), 3u);
}

TEST(YamlRecords, AliasBombEndsQuickly) {
  std::string text = "a0: &a0 {type: t, constraints: [x, x, x, x, x, x, x, x, x, x]}\n";
  text += "fields: &fs {";
  // 300 entities × 300 fields × 10 constraint texts would give 900000 texts; the wall-clock bound
  // below checks that reading stops before building them.
  for (int i = 0; i < 300; ++i) text.append("f").append(std::to_string(i)).append(": *a0, ");
  text += "}\nentities: {";
  for (int i = 0; i < 300; ++i)
    text.append("e").append(std::to_string(i)).append(": {fields: *fs}, ");
  text += "}\n";
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(error_of(text), "repetition limit exceeded");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// Syntax errors read "problem at line L column C, while context at line L column C". A position
// that falls at the very start is left out, for the problem or the context. Reader errors give a
// zero-based byte offset instead: "a: " is three bytes, so the bad byte is at position 3.
TEST(YamlRecords, SyntaxErrors) {
  expect_errors({
      {"bad indentation", "entities:\n  users:\n    fields:\n  - x\n",
       "did not find expected key at line 4 column 3, while parsing a block mapping at line 2 "
       "column 3"},
      {"unclosed flow sequence", "a: [1, 2\n",
       "did not find expected ',' or ']' at line 2 column 1, while parsing a flow sequence at "
       "line 1 column 4"},
      {"unclosed quote", "a: \"abc\n",
       "found unexpected end of stream at line 2 column 1, while scanning a quoted scalar at "
       "line 1 column 4"},
      {"context at the start is not placed", "a: b\n@",
       "found character that cannot start any token at line 2 column 1, while scanning for the "
       "next token"},
      {"problem at the very start", "\ta: 1",
       "found character that cannot start any token, while scanning for the next token"},
      {"reader errors give a byte offset", "a: \x01",
       "control characters are not allowed at position 3"},
      {"invalid UTF-8", "a: \xff", "invalid leading UTF-8 octet at position 3"},
  });
}

TEST(YamlRecords, NodesBeforeASyntaxErrorAreReadFirst) {
  expect_errors({
      {"record error before the syntax error",
       "relationships: x\nentities: [\n", 
       "relationships: invalid type: string \"x\", expected a sequence at line 1 column 16"},
      {"reading runs into the syntax error", "entities:\n  u: {fields: {f: {type: t}}\n",
       "did not find expected ',' or '}' at line 3 column 1, while parsing a flow mapping at "
       "line 2 column 6"},
      {"a complete root followed by garbage", "{entities: {}} @",
       "found character that cannot start any token at line 1 column 16, while scanning for the "
       "next token"},
  });
}

TEST(YamlRecords, OnlyOneDocument) {
  const std::string more =
      "deserializing from YAML containing more than one document is not supported";
  // Any content after a second start marker or an explicit end marker gives the same message, even
  // when it is empty or unparsable, but an error in the first document is reported first.
  expect_errors({
      {"second document", "entities: {}\n---\nentities: {}\n", more},
      {"empty second document", "entities: {}\n---\n", more},
      {"unparsable second document", "entities: {}\n---\n[\n", more},
      {"garbage after an explicit end", "entities: {}\n...\n]\n", more},
      {"first document's error comes first", "entities: 5\n---\nx: 1\n",
       "entities: invalid type: integer `5`, expected a map at line 1 column 11"},
  });
  // An end marker with nothing after it is accepted.
  EXPECT_TRUE(read_schema_document("entities: {}\n...\n").ok());
  // The literal is split because a hex escape takes every following hex digit, and "e" would
  // otherwise join the last byte's escape.
  EXPECT_TRUE(read_schema_document("\xEF\xBB\xBF"
                                   "entities: {}\n").ok());
}
