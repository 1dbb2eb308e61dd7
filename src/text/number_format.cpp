#include "text/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace velloran::text {

namespace {
const char* non_finite(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return nullptr;
}
}  // namespace

std::string format_shortest(double value) {
  if (const char* s = non_finite(value)) return s;
  // Shortest digits in scientific form, then laid out in fixed notation.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, r.ptr - buf);
  std::string out;
  size_t pos = 0;
  if (sci[0] == '-') {
    out.push_back('-');
    pos = 1;
  }
  size_t e = sci.find('e');
  std::string digits;
  for (size_t i = pos; i < e; ++i)
    if (sci[i] != '.') digits.push_back(sci[i]);
  int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  // value = 0.d1d2d3... * 10^(exponent + 1)
  int point = exponent + 1;  // digits before the decimal point
  int n = static_cast<int>(digits.size());
  if (point <= 0) {
    out.append("0.");
    out.append(static_cast<size_t>(-point), '0');
    out.append(digits);
  } else if (point >= n) {
    out.append(digits);
    out.append(static_cast<size_t>(point - n), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<size_t>(point));
  }
  return out;
}

std::string format_fixed(double value, int digits) {
  if (const char* s = non_finite(value)) return s;
  // to_chars with a precision is exact (as printf in the C locale), which
  // rounds ties to even on the exact value.
  std::string out(400, '\0');
  auto r = std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed,
                         digits);
  out.resize(static_cast<size_t>(r.ptr - out.data()));
  return out;
}

}  // namespace velloran::text
