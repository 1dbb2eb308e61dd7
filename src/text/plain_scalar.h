// What an untagged plain YAML scalar would resolve to under the core schema
// rules this library follows. The document reader uses it to describe a
// value in "invalid type" messages; the YAML export uses it to decide which
// texts must be quoted so that they read back as texts.
#pragma once

#include <string>
#include <string_view>

namespace velloran::text {

struct PlainScalar {
  enum class Kind {
    Null,     // "", "~", "null", "Null", "NULL"
    Boolean,  // "true", "True", "TRUE", "false", "False", "FALSE"
    Integer,  // decimal, 0x, 0o or 0b digits with one optional sign
    Float,    // finite decimal with a point or exponent, or .inf / .nan forms
    LeadingZeroDigits,  // "007", "-01": digits, but neither integer nor float
    Text,     // anything else
  };
  Kind kind = Kind::Text;
  bool boolean = false;       // Boolean: its value
  bool negative = false;      // Integer: sign
  unsigned __int128 magnitude = 0;  // Integer: absolute value
  double real = 0;            // Float: its value (may be infinite or NaN)
};

// Integers are limited to values below 2^128 and not below -2^127; a decimal
// beyond that reads as a float, a 0x/0o/0b form beyond it as text. A decimal
// whose float value is infinite ("1e999") is text.
PlainScalar classify_plain_scalar(std::string_view text);

// The decimal digits of an Integer, with "-" for a negative non-zero value.
std::string integer_text(const PlainScalar& scalar);

}  // namespace velloran::text
