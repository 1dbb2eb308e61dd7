// Number values: what a Range (min, max) makes of the Int and Float fields
// that draw from it, and the conversions of doubles that values and the
// privacy perturbation share. The arithmetic is part of the row contract:
// the engine is built with -ffp-contract=off, so no product and sum are
// fused into one rounding.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "generator/row_constants.h"
#include "json/json_value.h"

namespace velloran::generator {

using NumericRange = std::pair<double, double>;  // (min, max) as written

// x truncated toward zero into int64, saturating at the limits; NaN gives 0.
int64_t truncate_to_i64(double x);
// x raised to at least 0, then truncated into uint64, saturating; NaN gives 0.
uint64_t truncate_to_u64(double x);

// x brought to two decimals: x * 100 rounded to the nearest whole number
// (halves away from zero) and divided by 100. A JSON float when the result
// is finite, JSON null otherwise. Inline: every Float value passes here.
inline JsonValue two_decimal_float(double x) {
  double rounded = std::round(x * 100.0) / 100.0;
  if (!std::isfinite(rounded)) return JsonValue::null();
  return JsonValue::real(rounded);
}

// The integers an Int field draws: lo + below64(count); count 0 stands for
// every int64, drawn as one draw64 read as signed.
struct IntRange {
  int64_t lo = 0;
  uint64_t count = kDefaultIntValues;
};

// The integers of `range`: its ends truncated toward zero (truncate_to_i64),
// a NaN max or a max below the min standing for the min; without a range,
// kDefaultIntValues from 0. Nullopt when it holds none: a NaN min (read as
// 0) with a max of -1 or below.
std::optional<IntRange> int_range_of(const std::optional<NumericRange>& range);

// The floats a Float field draws: two_decimal_float(lo + unit() * scale),
// or, when `fixed`, two_decimal_float(lo) without a draw.
struct FloatRange {
  double lo = 0;
  double scale = 0;
  bool fixed = false;
};

// The floats of `range`: a NaN max or a max below the min stands for the
// min; without a range, 0 to kDefaultFloatMax. Fixed when the width is
// below 2^-52; otherwise the scale is the width over the largest unit(),
// lowered until lo + scale * that unit stays within the max. Nullopt when
// it holds none: a NaN min or a width that is not finite.
std::optional<FloatRange> float_range_of(const std::optional<NumericRange>& range);

}  // namespace velloran::generator
