// From schema document text (or a file holding it) to a validated schema.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "parser/yaml_records.h"
#include "schema/model.h"

namespace velloran::parser {

class SchemaParser {
 public:
  // Builds a schema from document records: entities and their fields in
  // document order (every field type mapped first), then relationships
  // (cardinalities), then constraints (constraint types), then validation.
  // Stops at the first word that maps to nothing, with "Unknown field type:
  // {}", "Unknown cardinality: {}" or "Unknown constraint type: {}" and the
  // word as written in the document; validation failures are all reported,
  // joined with "; ". Nothing is checked about primary keys or constraints.
  static Result<schema::Schema> from_parsed(YamlSchema document);
};

// read_schema_document() followed by SchemaParser::from_parsed().
Result<schema::Schema> read_schema_text(std::string_view text);

// Asked when a signal interrupted opening or reading the file (EINTR): true
// to try again, false to give up. The file may be a pipe, FIFO or terminal
// whose writer is silent, so only a caller that can run signal handlers
// (the Python binding) can let a blocked read end. Empty: always try again.
using ContinueAfterSignal = std::function<bool()>;

// Reads the whole file at `path` (opened read-only, never created) and then
// does what read_schema_text() does. File errors read "{system text} (os
// error {errno})"; also "file name contained an unexpected NUL byte",
// "out of memory" (no buffer for the file's size) and "stream did not
// contain valid UTF-8". When `may_continue` gives up after a signal, the
// error is that of EINTR.
Result<schema::Schema> read_schema_file(const std::string& path,
                                        const ContinueAfterSignal& may_continue = {});

// Only the file reading step of read_schema_file(): the file's bytes as
// text, or the errors listed there.
Result<std::string> read_text_file(const std::string& path,
                                   const ContinueAfterSignal& may_continue = {});

}  // namespace velloran::parser
