/*
 * Reads "min-max" range texts and picks the Range that governs each field. parse_numeric_range
 * tries each candidate '-' as separator and hands both sides to parse_range_number, which takes
 * off the sign, matches the inf and nan words, and otherwise lets check_decimal approve the shape
 * before std::from_chars converts it. check_decimal's rough exponent decides between infinity and
 * zero when from_chars reports out of range.
 */
#include "schema/numeric_range.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "text/unicode.h"

namespace velloran::schema {

namespace {

// lower_word must already be lower case; only ASCII letters in text are folded.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Shape of a decimal number that the grammar accepts, measured while it is
// checked: enough to tell an overflow from an underflow when the conversion
// reports that the value is out of range.
struct DecimalShape {
  bool valid = false;
  long long magnitude = 0;  // rough decimal exponent of the value
};

// Accepts digits with at most one '.', at least one digit, then optionally e or E, a sign and at
// least one digit. magnitude is digits before the point minus leading zeros plus the exponent:
// "0.005e2" gives 1 - 3 + 2 = 0.
DecimalShape check_decimal(std::string_view s) {
  DecimalShape shape;
  size_t i = 0, digits = 0, before_point = 0;
  long long first_nonzero = -1;
  bool seen_point = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '.') {
      if (seen_point) return shape;
      seen_point = true;
      continue;
    }
    if (!is_digit(c)) break;
    if (c != '0' && first_nonzero < 0) first_nonzero = static_cast<long long>(digits);
    ++digits;
    if (!seen_point) ++before_point;
  }
  if (digits == 0) return shape;
  long long exponent = 0;
  if (i < s.size()) {
    if (s[i] != 'e' && s[i] != 'E') return shape;
    ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size()) return shape;
    for (; i < s.size(); ++i) {
      if (!is_digit(s[i])) return shape;
      // Growth stops past a billion so a long exponent cannot overflow, yet stays far outside the
      // double range.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  shape.valid = true;
  if (first_nonzero >= 0)
    shape.magnitude = static_cast<long long>(before_point) - first_nonzero + exponent;
  return shape;
}

}  // namespace

std::optional<double> parse_range_number(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  double value;
  if (equals_ignoring_ascii_case(s, "inf") || equals_ignoring_ascii_case(s, "infinity")) {
    value = std::numeric_limits<double>::infinity();
  } else if (equals_ignoring_ascii_case(s, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
  } else {
    DecimalShape shape = check_decimal(s);
    if (!shape.valid) return std::nullopt;
    auto r = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // For example "1e400" gives +infinity and "1e-400" gives 0.0; the sign is applied afterwards,
    // so "-1e-400" gives -0.0.
    if (r.ec == std::errc::result_out_of_range) {
      // Nonzero but beyond the doubles: far above 1 overflows, far below
      // underflows to zero.
      value = shape.magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
      return std::nullopt;
    }
  }
  return negative ? -value : value;
}

std::optional<std::pair<double, double>> parse_numeric_range(std::string_view text) {
  std::string_view s = text::trim_white_space(text);
  if (s.size() < 2) return std::nullopt;
  // Starting at 1 keeps a leading '-' as the first number's sign. A split whose sides do not both
  // read moves on: "1-2-3" fails at both '-' and gives no range, while "-5--1" gives (-5, -1).
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] != '-' || s[i - 1] == 'e' || s[i - 1] == 'E') continue;
    std::optional<double> lo = parse_range_number(s.substr(0, i));
    if (!lo) continue;
    std::optional<double> hi = parse_range_number(s.substr(i + 1));
    if (hi) return std::make_pair(*lo, *hi);
  }
  return std::nullopt;
}

FieldMap<DeclaredRange> declared_ranges(const std::vector<Constraint>& constraints) {
  FieldMap<DeclaredRange> ranges;
  for (const Constraint& c : constraints) {
    if (c.constraint_type != ConstraintType::Range || !c.field) continue;
    // A later Range on the same field overwrites an earlier one through operator[].
    if (auto r = parse_numeric_range(c.value))
      ranges[FieldKey{c.entity, *c.field}] = DeclaredRange{*r, c.value};
  }
  return ranges;
}

}  // namespace velloran::schema
