#include "base/civil_date.h"

#include <cassert>

namespace velloran {

int64_t floor_div(int64_t a, int64_t b) {
  assert(b != 0);
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// The era-based algorithm: 400-year eras of 146097 days, counted from
// 0000-03-01 so that the leap day ends each year of the era.
CivilDate civil_from_days(int64_t days) {
  const int64_t z = days + 719468;
  const int64_t era = floor_div(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2), month, day};
}

}  // namespace velloran
