// The numeric range text: how the value of a Range or Length constraint is
// read, and which Range decides a field's numbers. Generation, evaluation
// and private generation all read them here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "schema/field_key.h"
#include "schema/model.h"

namespace velloran::schema {

// Reads "min-max". The text is trimmed of Unicode White_Space; then every
// '-' after the first byte that does not follow 'e' or 'E' is tried in turn
// as the separator, and the first one whose two sides are both numbers wins.
// A number is an optional sign followed by "inf", "infinity" or "nan" (any
// letter case) or by decimal digits with at most one '.' and an optional
// exponent; it reads as the nearest double, overflowing to an infinity. The
// pair keeps the written order and may be reversed or non-finite; no
// working separator gives no range.
std::optional<std::pair<double, double>> parse_numeric_range(std::string_view text);

// One number of the grammar above, the whole text and nothing else (no white
// space); nullopt when the text is no such number.
std::optional<double> parse_range_number(std::string_view text);

// A Range constraint's reading together with its text, which messages quote.
struct DeclaredRange {
  std::pair<double, double> bounds;  // (min, max) as written
  std::string text;
};

// The Range that decides each field's numbers: of the Range constraints on
// a field whose text reads as a range, the last one. Constraints without a
// field and texts that are no range are passed over.
FieldMap<DeclaredRange> declared_ranges(const std::vector<Constraint>& constraints);

}  // namespace velloran::schema
