// Number texts used inside messages and representations.
#pragma once

#include <string>

namespace velloran::text {

// Shortest decimal that reads back to the same double, never in exponent
// notation; whole values without a decimal point ("1", "0", "-0.5",
// "0.00000000000000011102230246251565"). Non-finite values are "NaN", "inf"
// and "-inf"; negative zero is "-0".
std::string format_shortest(double value);

// Fixed-point with exactly `digits` digits after the point, rounded to
// nearest with ties to even on the exact binary value ("{:.N}"). Negative
// values, negative zero included, keep their minus. "NaN", "inf", "-inf".
std::string format_fixed(double value, int digits);

}  // namespace velloran::text
