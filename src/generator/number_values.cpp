#include "generator/number_values.h"

#include <bit>
#include <cmath>
#include <limits>

namespace velloran::generator {

namespace {

// The larger of a and b, a NaN on either side ignored (NaN only when both are).
double larger_ignoring_nan(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a > b ? a : b;
}

constexpr double kUnitTop = 1.0 - 0x1p-52;  // the largest unit() value

}  // namespace

int64_t truncate_to_i64(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 0x1p63) return std::numeric_limits<int64_t>::max();
  if (x < -0x1p63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(x);
}

uint64_t truncate_to_u64(double x) {
  if (!(x > 0)) return 0;  // also NaN
  if (x >= 0x1p64) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(x);
}

std::optional<IntRange> int_range_of(const std::optional<NumericRange>& range) {
  if (!range) return IntRange{};
  int64_t lo = truncate_to_i64(range->first);
  int64_t hi = truncate_to_i64(larger_ignoring_nan(range->second, range->first));
  if (hi < lo) return std::nullopt;
  // Wraps to 0 exactly when every int64 is in the range.
  return IntRange{lo, static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1};
}

std::optional<FloatRange> float_range_of(const std::optional<NumericRange>& range) {
  double lo = range ? range->first : 0.0;
  double hi = range ? larger_ignoring_nan(range->second, range->first) : kDefaultFloatMax;
  if (std::fabs(hi - lo) < 0x1p-52) return FloatRange{lo, 0, true};
  double scale = (hi - lo) / kUnitTop;
  if (std::isnan(lo) || !std::isfinite(scale)) return std::nullopt;
  // Division can round up; shrink until the largest unit() stays in range.
  while (lo + scale * kUnitTop > hi) scale = std::bit_cast<double>(std::bit_cast<uint64_t>(scale) - 1);
  return FloatRange{lo, scale, false};
}

}  // namespace velloran::generator
