// Calendar dates of day counts, for the texts that show a date: generated
// DateTime values and the creation times of audit events.
#pragma once

#include <cstdint>

namespace velloran {

struct CivilDate {
  int64_t year;
  int month;  // 1..12
  int day;    // 1..31
};

// Floor division (rounds toward negative infinity); `b` must not be 0.
int64_t floor_div(int64_t a, int64_t b);

// The proleptic Gregorian date `days` days after 1970-01-01 (before it when
// negative). Exact for every count whose year fits int64.
CivilDate civil_from_days(int64_t days);

}  // namespace velloran
