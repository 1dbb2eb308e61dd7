// libFuzzer target: schema document text in, schema or error out.
//
// Beyond "no crash, leak or hang", it checks that a schema read from a
// document exports to YAML without error, and that a schema the document
// format can carry whole (no fields, no relationships) reads back equal
// from its YAML export, which exercises the export's quoting rules.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "parser/schema_parser.h"
#include "schema/export.h"

namespace {

bool carried_by_documents(const velloran::schema::Schema& s) {
  if (!s.relationships.empty()) return false;
  for (const auto& [name, entity] : s.entities)
    if (!entity.fields.empty()) return false;
  return true;
}

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  velloran::Result<velloran::schema::Schema> schema = velloran::parser::read_schema_text(text);
  if (!schema.ok()) return 0;
  (void)velloran::schema::to_json_text(schema.value());
  velloran::Result<std::string> yaml = velloran::schema::to_yaml_text(schema.value());
  if (!yaml.ok()) fail("YAML export failed:", yaml.error().message);
  if (!carried_by_documents(schema.value())) return 0;
  velloran::Result<velloran::schema::Schema> again =
      velloran::parser::read_schema_text(yaml.value());
  if (!again.ok()) fail("export does not read back:", again.error().message + "\n" + yaml.value());
  if (!(again.value() == schema.value())) fail("export reads back different:", yaml.value());
  return 0;
}
