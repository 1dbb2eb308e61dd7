/*
 * Decides what an untagged plain scalar resolves to by trying, in order, the null words, the
 * boolean words, a signed integer, a run of digits with a leading zero and a float, and falls back
 * to text. Integers keep a sign and a 128-bit magnitude, so a negative one may reach 2^127.
 * Decimal floats pass a grammar check before std::from_chars, and an out-of-range result becomes
 * infinity or zero depending on where its leading digit sits. integer_text turns a classified
 * Integer back into decimal digits.
 */
#include "text/plain_scalar.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

namespace velloran::text {

namespace {

using u128 = unsigned __int128;

bool is_one_of(std::string_view s, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (s == w) return true;
  return false;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Any character that is not a hex digit maps to 99. That is not below any base used here, so
// parse_digits rejects it through its base check.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Digits of `base` into a 128-bit magnitude; nullopt when empty, not all
// digits, or too large.
std::optional<u128> parse_digits(std::string_view s, unsigned base) {
  if (s.empty()) return std::nullopt;
  u128 value = 0;
  const u128 max = ~u128{0};
  for (char c : s) {
    unsigned d = static_cast<unsigned>(digit_value(c));
    if (d >= base) return std::nullopt;
    // value * base + d stays within max exactly when value <= (max - d) / base, so the digit is
    // refused before the multiplication could wrap.
    if (value > (max - d) / base) return std::nullopt;
    value = value * base + d;
  }
  return value;
}

bool is_leading_zero_digits(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  if (s.size() < 2 || s[0] != '0') return false;
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

bool parse_integer(std::string_view s, PlainScalar& out) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  unsigned base = 10;
  // Only lower-case x, o and b mark a base, so "0X10" stays base 10 and is then refused by the
  // leading-zero rule. A prefix with no digits after it, such as "0x", leaves an empty string that
  // parse_digits refuses.
  if (s.size() >= 2 && s[0] == '0') {
    if (s[1] == 'x') base = 16;
    if (s[1] == 'o') base = 8;
    if (s[1] == 'b') base = 2;
    if (base != 10) s.remove_prefix(2);
  }
  // A lone "0" or "-0" passes; longer decimal runs that start with 0 are left to
  // is_leading_zero_digits.
  if (base == 10 && s.size() > 1 && s[0] == '0') return false;  // "007" is no integer
  std::optional<u128> magnitude = parse_digits(s, base);
  if (!magnitude) return false;
  // A negative value may reach 2^127, the magnitude of the most negative 128-bit integer, while a
  // positive one may use all 128 bits.
  if (negative && *magnitude > (u128{1} << 127)) return false;
  out.kind = PlainScalar::Kind::Integer;
  // Minus zero is stored as a plain zero, so integer_text prints "0" for "-0".
  out.negative = negative && *magnitude != 0;
  out.magnitude = *magnitude;
  return true;
}

// An optional '-', digits with at most one '.', at least one digit, then
// optionally e/E, an optional sign and digits.
bool is_decimal_float(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  size_t digits = 0, points = 0;
  for (; i < s.size() && (is_digit(s[i]) || s[i] == '.'); ++i) (s[i] == '.' ? points : digits)++;
  if (digits == 0 || points > 1) return false;
  // Digits and at most one point are enough: "5.", ".5" and "12" are all accepted, which is how a
  // decimal too large for an integer reads as a float.
  if (i == s.size()) return true;
  if (s[i] != 'e' && s[i] != 'E') return false;
  ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (!is_digit(s[i])) return false;
  return true;
}

// Decimal exponent of the leading significant digit of a text that
// is_decimal_float accepts; tells overflow from underflow when the value
// does not fit a double.
int64_t leading_exponent(std::string_view s) {
  size_t e = s.find_first_of("eE");
  std::string_view mantissa = s.substr(0, e);
  int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view x = s.substr(e + 1);
    bool neg = !x.empty() && x[0] == '-';
    if (!x.empty() && (x[0] == '-' || x[0] == '+')) x.remove_prefix(1);
    // The exponent is clamped at one billion so that a long run of exponent digits cannot overflow
    // int64_t; the clamp still lies far past any double.
    for (char c : x) exponent = std::min<int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
    if (neg) exponent = -exponent;
  }
  size_t point = mantissa.find('.');
  if (point == std::string_view::npos) point = mantissa.size();
  size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return 0;
  // lead is the L for which the mantissa lies in [10^(L-1), 10^L). For "123", point is 3 and first
  // is 0, giving 3. For "0.00123", point is 1 and first is 4, giving -(4 - 1 - 1) = -2. An
  // all-zero mantissa returns 0.
  int64_t lead = first < point ? static_cast<int64_t>(point - first)
                               : -static_cast<int64_t>(first - point - 1);
  return lead + exponent;
}

std::optional<double> parse_decimal_float(std::string_view s) {
  double value = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), value);
  // s is non-empty here because is_decimal_float required a digit. A positive leading exponent
  // means overflow and gives infinity; otherwise the value underflowed and becomes a zero with the
  // text's sign.
  if (r.ec == std::errc::result_out_of_range) {
    bool negative = s[0] == '-';
    value = leading_exponent(s) > 0 ? HUGE_VAL : 0.0;
    return negative ? -value : value;
  }
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

bool parse_float(std::string_view s, PlainScalar& out) {
  std::string_view t = s;
  if (!t.empty() && t[0] == '+') {
    t.remove_prefix(1);
    // Only one leading '+' is stripped, so "++1" and "+-1" are refused.
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) return false;
  }
  out.kind = PlainScalar::Kind::Float;
  if (is_one_of(t, {".inf", ".Inf", ".INF"})) {
    out.real = HUGE_VAL;
    return true;
  }
  // Negative infinity and NaN are matched against the unstripped text. So "+.inf" is a float, but
  // "+.nan" goes on to the decimal check and ends as text.
  if (is_one_of(s, {"-.inf", "-.Inf", "-.INF"})) {
    out.real = -HUGE_VAL;
    return true;
  }
  if (is_one_of(s, {".nan", ".NaN", ".NAN"})) {
    out.real = std::nan("");
    return true;
  }
  // kind is reset to Text before the decimal attempt, so every false return below leaves it Text.
  out.kind = PlainScalar::Kind::Text;
  if (!is_decimal_float(t)) return false;
  std::optional<double> value = parse_decimal_float(t);
  // An overflowing decimal such as "1e999" comes back as infinity and is refused here, while an
  // underflow stays a Float of zero.
  if (!value || !std::isfinite(*value)) return false;
  out.kind = PlainScalar::Kind::Float;
  out.real = *value;
  return true;
}

}  // namespace

PlainScalar classify_plain_scalar(std::string_view text) {
  PlainScalar out;
  // Order matters. Integers come before floats so "10" is an Integer, and leading-zero digits come
  // before floats because is_decimal_float would accept "007".
  if (is_one_of(text, {"", "~", "null", "Null", "NULL"})) {
    out.kind = PlainScalar::Kind::Null;
  } else if (is_one_of(text, {"true", "True", "TRUE", "false", "False", "FALSE"})) {
    out.kind = PlainScalar::Kind::Boolean;
    // text is non-empty here, since the empty text was matched as Null.
    out.boolean = text[0] == 't' || text[0] == 'T';
  } else if (parse_integer(text, out)) {
  } else if (is_leading_zero_digits(text)) {
    out.kind = PlainScalar::Kind::LeadingZeroDigits;
  } else if (!parse_float(text, out)) {
    out.kind = PlainScalar::Kind::Text;
  }
  return out;
}

std::string integer_text(const PlainScalar& scalar) {
  std::string digits;
  u128 v = scalar.magnitude;
  // The do-while makes a zero magnitude still yield "0". Digits are prepended least significant
  // first; a negative 2^127 prints as -170141183460469231731687303715884105728.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  return scalar.negative ? "-" + digits : digits;
}

}  // namespace velloran::text
