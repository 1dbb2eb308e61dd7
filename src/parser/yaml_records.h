// The records of a YAML schema document, as read from the text, before any
// vocabulary word is interpreted.
//
// read_schema_document() turns one YAML document into a YamlSchema or an
// Error whose message names the node's path and place, for example
//   entities.users.fields.id: missing field `type` at line 5 column 9
// Reading rules in brief:
//  * Known keys are matched byte for byte; unknown keys are skipped with
//    their whole value (aliases inside are not followed). A known key given
//    twice in one record is refused; a name given twice in one name map
//    replaces the earlier record at the earlier position.
//  * A plain scalar keeps its written text ("18", "1.50", "true", "~").
//    Optional members, flags and lists are absent when missing or given as
//    an untagged plain empty/null scalar. Flags take only true/True/TRUE and
//    false/False/FALSE as plain scalars.
//  * A record may be an empty plain scalar (a record with no keys).
//  * Aliases read as their anchored node; errors inside carry the alias's
//    path and the anchored node's place. Each event replayed through an
//    alias counts as one repetition; more than 100 per event of the
//    document gives "repetition limit exceeded".
//  * Only one document is allowed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "schema/ordered_map.h"

namespace velloran::parser {

struct YamlField {
  std::string type;                    // the field type word, unmapped
  std::optional<bool> nullable;
  std::optional<bool> unique;
  std::optional<std::vector<std::string>> constraints;
  friend bool operator==(const YamlField&, const YamlField&) = default;
};

struct YamlEntity {
  schema::OrderedMap<YamlField> fields;  // field name to record, document order
  std::optional<std::string> primary_key;
  friend bool operator==(const YamlEntity&, const YamlEntity&) = default;
};

struct YamlRelationship {
  std::string from_entity;
  std::string to_entity;
  std::string from_field;
  std::string to_field;
  std::string cardinality;  // unmapped word
  friend bool operator==(const YamlRelationship&, const YamlRelationship&) = default;
};

struct YamlConstraint {
  std::string constraint_type;  // unmapped word
  std::string entity;
  std::optional<std::string> field;
  std::string value;
  friend bool operator==(const YamlConstraint&, const YamlConstraint&) = default;
};

struct YamlSchema {
  std::optional<schema::OrderedMap<YamlEntity>> entities;  // document order
  std::optional<std::vector<YamlRelationship>> relationships;
  std::optional<std::vector<YamlConstraint>> constraints;
  friend bool operator==(const YamlSchema&, const YamlSchema&) = default;
};

// Reads `text` (UTF-8, an optional leading byte order mark) as one schema
// document. Empty text, comments only, or a bare "---" give a YamlSchema
// with every member absent. Never throws except std::bad_alloc; bounded in
// time and memory by the text's size.
Result<YamlSchema> read_schema_document(std::string_view text);

}  // namespace velloran::parser
