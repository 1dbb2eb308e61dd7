/*
 * Formats an instant as an RFC 3339 local timestamp: epoch seconds plus a zone offset are split
 * into a civil date and a second of the day, then written with a fraction of only as many digits
 * as the nanoseconds need and the offset rounded to minutes. local_timestamp_now reads the
 * real-time clock, asks local_offset_at for the offset at that second and passes both to
 * format_rfc3339_local, returning the lookup's Error if it fails.
 */
#include "enterprise/audit_time.h"

#include <cstdio>
#include <ctime>

#include "enterprise/time_zone.h"

namespace velloran::enterprise {

namespace {

struct CivilDate {
  int64_t year;
  int month;  // 1..12
  int day;    // 1..31
};

// Rounds toward negative infinity: floor_div(-1, 86400) is -1, not 0, so one second before the
// epoch falls on the previous day at second 86399.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Proleptic Gregorian date of a count of days since 1970-01-01 (the
// well-known era-based algorithm: 400-year eras of 146097 days).
CivilDate civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = floor_div(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // mp counts months from March, so January and February (mp 10 and 11) belong to the following
  // year, hence the +1 when month <= 2.
  return {yoe + era * 400 + (month <= 2), month, day};
}

void append_year(std::string& out, int64_t year) {
  char buf[32];
  // Years outside 0..9999 get an explicit sign and at least four digits: 12345 gives "+12345", -1
  // gives "-0001".
  int n = (year >= 0 && year <= 9999)
              ? std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(year))
              : std::snprintf(buf, sizeof buf, "%+05lld", static_cast<long long>(year));
  out.append(buf, static_cast<size_t>(n));
}

void append_fraction(std::string& out, int32_t nsec) {
  if (nsec == 0) return;
  char buf[16];
  int n;
  // Uses the shortest of 3, 6 or 9 digits that is exact: 500000000 gives ".500", 123000 gives
  // ".000123"; zero writes nothing.
  if (nsec % 1000000 == 0) {
    n = std::snprintf(buf, sizeof buf, ".%03d", nsec / 1000000);
  } else if (nsec % 1000 == 0) {
    n = std::snprintf(buf, sizeof buf, ".%06d", nsec / 1000);
  } else {
    n = std::snprintf(buf, sizeof buf, ".%09d", nsec);
  }
  out.append(buf, static_cast<size_t>(n));
}

void append_offset(std::string& out, int64_t offset) {
  // The sign follows the offset itself, so a zone a few seconds west of UTC
  // still reads "-00:00".
  const char sign = offset < 0 ? '-' : '+';
  // Rounds to the nearest minute: 19800 s gives "+05:30", 89 s gives "+00:01".
  const int64_t minutes = ((offset < 0 ? -offset : offset) + 30) / 60;
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%c%02lld:%02lld", sign,
                        static_cast<long long>(minutes / 60), static_cast<long long>(minutes % 60));
  out.append(buf, static_cast<size_t>(n));
}

}  // namespace

std::string format_rfc3339_local(int64_t sec, int32_t nsec, int64_t offset_seconds) {
  // Date and clock fields are those of local time; only the suffix tells the offset from UTC.
  const int64_t local = sec + offset_seconds;
  const int64_t days = floor_div(local, 86400);
  const int64_t second_of_day = local - days * 86400;
  const CivilDate date = civil_from_days(days);

  std::string out;
  append_year(out, date.year);
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "-%02d-%02dT%02d:%02d:%02d", date.month, date.day,
                        static_cast<int>(second_of_day / 3600),
                        static_cast<int>(second_of_day / 60 % 60),
                        static_cast<int>(second_of_day % 60));
  out.append(buf, static_cast<size_t>(n));
  append_fraction(out, nsec);
  append_offset(out, offset_seconds);
  return out;
}

Result<std::string> local_timestamp_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Rejected before the offset lookup, which then only sees non-negative seconds.
  if (now.tv_sec < 0) return Error{"system time before Unix epoch"};
  Result<int64_t> offset = local_offset_at(now.tv_sec);
  if (!offset) return offset.error();
  return format_rfc3339_local(now.tv_sec, static_cast<int32_t>(now.tv_nsec), *offset);
}

}  // namespace velloran::enterprise
