// The first document of a YAML text as a flat list of libyaml node events.
//
// The schema reader walks this list instead of libyaml's parser so that it
// can revisit anchored nodes and skip whole collections in constant time.
// Parsing stops at the first syntax error (or alias to an undefined anchor);
// the events before it stay usable, and the error is reported only when a
// reader needs an event past them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velloran::parser {

inline constexpr size_t kNoEvent = static_cast<size_t>(-1);

// The deepest nesting of collections that parsing accepts. libyaml's scanner
// spends time proportional to the depth on every token, so a text of only
// brackets costs the square of its length: seconds at a depth of 40,000.
// A schema document nests six levels; at this depth parsing still takes
// about a millisecond. A collection that would open a deeper level stops
// the events like a syntax error, with "recursion limit exceeded" at its
// place.
inline constexpr size_t kMaxNesting = 1000;

// A place in the text as libyaml gives it: 0-based line and column, byte
// offset.
struct YamlMark {
  size_t index = 0;
  size_t line = 0;
  size_t column = 0;
};

enum class YamlScalarStyle : uint8_t { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };

struct YamlEvent {
  enum class Kind : uint8_t { Scalar, SequenceStart, SequenceEnd, MappingStart, MappingEnd, Alias };
  Kind kind = Kind::Scalar;
  YamlScalarStyle style = YamlScalarStyle::Plain;  // scalars only
  YamlMark mark;      // where the node (or its anchor or tag) begins
  std::string value;  // scalar text after quoting, escapes and folding
  std::string tag;    // resolved tag ("tag:yaml.org,2002:null"); empty when none
  // SequenceStart/MappingStart: index of the matching end event, kNoEvent
  // when the events stop before it. Alias: index of the anchored node.
  size_t partner = kNoEvent;
};

struct YamlEventLog {
  std::vector<YamlEvent> events;  // the first document's node events
  // Why the events stop early, already composed as a message; set whenever
  // the first document did not end cleanly.
  std::optional<Error> stop;
  bool complete = false;         // the first document ended cleanly
  bool second_document = false;  // something follows it (even unparsable)
};

// Parses the first document of `text`, stopping at a collection nested
// deeper than kMaxNesting. A text without any document gives
// one empty plain scalar. A leading UTF-8 byte order mark is skipped. Throws
// std::bad_alloc when libyaml runs out of memory.
YamlEventLog parse_first_document(std::string_view text);

// " at line {} column {}" (1-based), or nothing for the very first
// character of the text.
std::string at_place(const YamlMark& mark);

inline constexpr std::string_view kNullTag = "tag:yaml.org,2002:null";
inline constexpr std::string_view kBoolTag = "tag:yaml.org,2002:bool";

}  // namespace velloran::parser
