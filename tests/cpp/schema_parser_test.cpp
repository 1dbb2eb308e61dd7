/*
 * Drives read_schema_text and read_schema_file. A YAML document must become a Schema that keeps
 * document order for entities and fields, with primary keys and constraints left unchecked. A
 * failure surfaces as one message, with a fixed precedence: document reading errors, then field
 * types, cardinalities and constraint types, then joined validation messages. The JSON and YAML
 * exports are shown not to read back once fields or relationships appear. File reading is checked
 * for large and empty files, a byte order mark and OS-level errors, and for never creating or
 * changing files. TempDir gives each file test a fresh directory and removes what it made when it
 * goes out of scope.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "parser/schema_parser.h"
#include "schema/export.h"

using velloran::Result;
using velloran::parser::read_schema_file;
using velloran::parser::read_schema_text;
using velloran::schema::Schema;

namespace {

std::string error_of(const std::string& text) {
  Result<Schema> r = read_schema_text(text);
  // A fixed placeholder, so an unexpected success shows up as a mismatch against the expected
  // message.
  return r.ok() ? "<read without error>" : r.error().message;
}

Schema read_ok(const std::string& text) {
  Result<Schema> r = read_schema_text(text);
  EXPECT_TRUE(r.ok()) << r.error().message;
  // An empty Schema lets the test go on after the recorded failure.
  return r.ok() ? r.value() : Schema{};
}

std::vector<std::string> entity_names(const Schema& s) {
  std::vector<std::string> out;
  for (const auto& [name, e] : s.entities) out.push_back(name);
  return out;
}

// A temporary directory removed with everything in it.
class TempDir {
 public:
  TempDir() {
    // mkdtemp rewrites the X's in place, so the template must be a writable array, not a string
    // literal.
    char tmpl[] = "/tmp/velloran-parser-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    // Files go first and directories in reverse creation order, since rmdir only removes empty
    // directories.
    for (const std::string& f : files_) std::remove(f.c_str());
    for (auto it = dirs_.rbegin(); it != dirs_.rend(); ++it) rmdir(it->c_str());
    rmdir(path_.c_str());
  }
  std::string file(const std::string& name, const std::string& content) {
    std::string p = path_ + "/" + name;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before anything reads it.
    std::ofstream(p, std::ios::binary) << content;
    files_.push_back(p);
    return p;
  }
  std::string dir(const std::string& name) {
    std::string p = path_ + "/" + name;
    mkdir(p.c_str(), 0700);
    dirs_.push_back(p);
    return p;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> files_, dirs_;
};

}  // namespace

TEST(SchemaParser, BuildsTheModelInDocumentOrder) {
  Schema s = read_ok(R"yaml(
entities:
  orders:
    fields:
      user_id: {type: INTEGER, nullable: true, constraints: [indexed]}
    primary_key: missing_field
  users:
    primary_key: ""
    fields:
      status: {type: "Enum(Active, Inactive)", unique: True}
      id: {type: STRING}
relationships:
- {from_entity: users, to_entity: orders, from_field: id, to_field: user_id, cardinality: 1:N}
- {from_entity: users, to_entity: users, from_field: id, to_field: id, cardinality: Many_To_Many}
constraints:
- {constraint_type: RANGE, entity: nowhere, field: nothing, value: 1-10}
- {constraint_type: custom, entity: users, value: x}
)yaml");
  using namespace velloran::schema;
  // Entities keep document order ("orders" before "users"), not sorted order.
  EXPECT_EQ(entity_names(s), (std::vector<std::string>{"orders", "users"}));
  const Entity& orders = *s.entities.find("orders");
  // A primary key naming an absent field is accepted as written.
  EXPECT_EQ(orders.primary_key, "missing_field");
  EXPECT_EQ(*orders.fields.find("user_id"),
            (Field{"user_id", FieldType::of(FieldType::Kind::Int), true, false, {"indexed"}}));
  const Entity& users = *s.entities.find("users");
  EXPECT_EQ(users.primary_key, "");
  EXPECT_EQ(users.fields.begin()->first, "status");
  EXPECT_EQ(*users.fields.find("status"),
            (Field{"status", FieldType::enumeration({"active", "inactive"}), false, true, {}}));
  EXPECT_EQ(s.relationships,
            (std::vector<Relationship>{{"users", "orders", "id", "user_id", Cardinality::OneToMany},
                                       {"users", "users", "id", "id", Cardinality::ManyToMany}}));
  EXPECT_EQ(s.constraints,
            (std::vector<Constraint>{{ConstraintType::Range, "nowhere", "nothing", "1-10"},
                                     {ConstraintType::Custom, "users", std::nullopt, "x"}}));
}

TEST(SchemaParser, EmptyTextGivesEmptySchema) {
  EXPECT_EQ(read_ok(""), Schema{});
  // An "entities:" key with no value reads the same as an absent one.
  EXPECT_EQ(read_ok("entities:\nrelationships: []\n"), Schema{});
}

TEST(SchemaParser, Failures) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"word as written", "entities: {u: {fields: {f: {type: Text}}}}", "Unknown field type: Text"},
      {"empty type", "entities: {u: {fields: {f: {type: }}}}", "Unknown field type: "},
      {"null type", "entities: {u: {fields: {f: {type: ~}}}}", "Unknown field type: ~"},
      {"field types before cardinalities",
       "relationships: [{from_entity: a, to_entity: b, from_field: c, to_field: d, cardinality: "
       "x}]\nentities: {u: {fields: {f: {type: Nope}}}}",
       "Unknown field type: Nope"},
      {"export cardinality names are refused",
       "relationships: [{from_entity: a, to_entity: b, from_field: c, to_field: d, cardinality: "
       "OneToMany}]\nconstraints: [{constraint_type: x, entity: e, value: v}]",
       "Unknown cardinality: OneToMany"},
      {"cardinalities before constraint types",
       "constraints: [{constraint_type: Regex, entity: e, value: v}]\n"
       "relationships: [{from_entity: a, to_entity: b, from_field: c, to_field: d, cardinality: "
       "1:1}]",
       "Unknown constraint type: Regex"},
      {"missing entities joined",
       "relationships: [{from_entity: a, to_entity: b, from_field: c, to_field: d, cardinality: "
       "1:1}]",
       "Entity a not found; Entity b not found"},
      {"missing fields joined",
       "entities: {a: {fields: }, b: {fields: }}\nrelationships: [{from_entity: a, to_entity: b, "
       "from_field: c, to_field: d, cardinality: 1:1}]",
       "Field c not found in entity a; Field d not found in entity b"},
      {"reading errors come first", "entities: {u: {fields: {f: {type: Nope, unique: 1}}}}",
       "entities.u.fields.f.unique: invalid type: integer `1`, expected a boolean at line 1 "
       "column 49"},
  };
  // Each case name states the precedence or wording it pins. The unknown word appears exactly as
  // written, even when it is empty or "~".
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.name;
}

// The exports are dumps of the model, not documents: a field is written with
// field_type, so an export with fields does not read back.
TEST(SchemaParser, ExportsDoNotReadBack) {
  // Only the type key is lowercase here, which the reader accepts; the export then writes
  // field_type, which the reader does not know.
  Schema s = read_ok("entities: {users: {fields: {id: {type: int}}}}");
  velloran::Result<std::string> yaml = velloran::schema::to_yaml_text(s);
  ASSERT_TRUE(yaml.ok());
  EXPECT_EQ(error_of(yaml.value()),
            "entities.users.fields.id: missing field `type` at line 6 column 9");
  EXPECT_EQ(error_of(velloran::schema::to_json_text(s)),
            "entities.users.fields.id: missing field `type` at line 6 column 15");

  // Without fields, entities and constraints do read back...
  Schema no_fields;
  no_fields.add_entity("a");
  no_fields.constraints.push_back({velloran::schema::ConstraintType::Pattern, "a", {}, "^x$"});
  // Without fields or relationships, the export reads back to an equal Schema in both formats.
  EXPECT_EQ(read_ok(velloran::schema::to_yaml_text(no_fields).value()), no_fields);
  EXPECT_EQ(read_ok(velloran::schema::to_json_text(no_fields)), no_fields);
  // ...but relationships carry the model's cardinality names.
  no_fields.relationships.push_back(
      {"a", "a", "x", "x", velloran::schema::Cardinality::ManyToMany});
  // The export writes the cardinality as ManyToMany, a name the reader refuses.
  EXPECT_EQ(error_of(velloran::schema::to_yaml_text(no_fields).value()),
            "Unknown cardinality: ManyToMany");
}

TEST(SchemaParser, TwoReadsAreIndependentAndEqual) {
  const char* text = "entities: {b: {fields: }, a: {fields: {x: {type: int}}}}";
  Schema first = read_ok(text);
  Schema second = read_ok(text);
  // Changing one read result must not affect the other, and the untouched one must still equal a
  // fresh read.
  first.add_entity("b2");
  EXPECT_EQ(entity_names(second), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(second, read_ok(text));
}

TEST(SchemaParser, ReadsFiles) {
  TempDir tmp;
  std::string path = tmp.file("s.yaml", "entities: {u: {fields: {id: {type: int}}}}");
  Schema s = read_schema_file(path).value();
  EXPECT_EQ(entity_names(s), (std::vector<std::string>{"u"}));
  // A byte order mark passes into the text and the document reader skips it.
  EXPECT_TRUE(read_schema_file(tmp.file("bom.yaml", "\xEF\xBB\xBF" "entities: {}\n")).ok());
  // An empty file gives an empty Schema, just as empty text does.
  EXPECT_EQ(read_schema_file(tmp.file("empty.yaml", "")).value(), Schema{});
  // Larger than any single read, to exercise reading to the end.
  std::string big = "entities:\n";
  // 5000 one-line entities, each with null fields, so the file spans many reads.
  for (int i = 0; i < 5000; ++i) big += "  e" + std::to_string(i) + ": {fields: }\n";
  EXPECT_EQ(read_schema_file(tmp.file("big.yaml", big)).value().entities.size(), 5000u);
}

TEST(SchemaParser, FileErrors) {
  TempDir tmp;
  // The NUL case is built with an explicit length of 8 so the embedded NUL stays in the path. OS
  // failures are reported with the OS text and error number.
  struct Case {
    const char* name;
    std::string path;
    std::string message;
  } cases[] = {
      {"missing", tmp.path() + "/nope.yaml", "No such file or directory (os error 2)"},
      {"directory", tmp.dir("d"), "Is a directory (os error 21)"},
      {"not UTF-8", tmp.file("latin1.yaml", "entities: {caf\xe9: {fields: }}"),
       "stream did not contain valid UTF-8"},
      {"NUL in the name", std::string("s.yaml\0x", 8),
       "file name contained an unexpected NUL byte"},
      {"document error", tmp.file("bad.yaml", "entities: 5"),
       "entities: invalid type: integer `5`, expected a map at line 1 column 11"},
  };
  for (const Case& c : cases) {
    Result<Schema> r = read_schema_file(c.path);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
  }
}

TEST(SchemaParser, FilesAreOnlyRead) {
  TempDir tmp;
  std::string path = tmp.path() + "/absent.yaml";
  ASSERT_FALSE(read_schema_file(path).ok());
  // access with F_OK checks that the failed read did not leave a file behind.
  EXPECT_NE(access(path.c_str(), F_OK), 0) << "reading must not create the file";
  // The root user bypasses permission bits, so the permission check runs only for other users.
  if (geteuid() != 0) {
    std::string locked = tmp.file("locked.yaml", "entities: {}");
    // Mode 0 blocks reading. TempDir can still delete the file, since removal depends on the
    // directory's permissions.
    chmod(locked.c_str(), 0);
    EXPECT_EQ(read_schema_file(locked).error().message, "Permission denied (os error 13)");
  }
}
