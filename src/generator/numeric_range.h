// The numeric range text: how the value of a Range or Length constraint is
// read. Generation, evaluation and private generation all read it here.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

namespace velloran::generator {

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

}  // namespace velloran::generator
