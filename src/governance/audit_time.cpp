/*
 * Formats an instant as RFC 3339 local time: the offset is added to the epoch seconds, the day
 * count is split off with floor division and turned into a civil date, and the year, clock,
 * fraction and offset are appended in turn. local_timestamp_now feeds it the wall clock and the
 * zone offset looked up for that second.
 */
#include "governance/audit_time.h"

#include <cstdio>

#include "base/civil_date.h"
#include "base/clock.h"
#include "base/status_macros.h"
#include "governance/time_zone.h"

namespace velloran::enterprise {

namespace {

void append_year(std::string& out, int64_t year) {
  char buf[32];
  // Years 0..9999 print as four digits; others get an explicit sign and at least four digits, so
  // -42 becomes "-0042" and 12345 becomes "+12345".
  int n = (year >= 0 && year <= 9999)
              ? std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(year))
              : std::snprintf(buf, sizeof buf, "%+05lld", static_cast<long long>(year));
  out.append(buf, static_cast<size_t>(n));
}

void append_fraction(std::string& out, int32_t nsec) {
  if (nsec == 0) return;
  char buf[16];
  int n;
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
  // Rounds the absolute offset to whole minutes, half up: 19800 s gives (19800 + 30) / 60 = 330
  // minutes, printed "+05:30".
  const int64_t minutes = ((offset < 0 ? -offset : offset) + 30) / 60;
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%c%02lld:%02lld", sign,
                        static_cast<long long>(minutes / 60), static_cast<long long>(minutes % 60));
  out.append(buf, static_cast<size_t>(n));
}

}  // namespace

std::string format_rfc3339_local(int64_t sec, int32_t nsec, int64_t offset_seconds) {
  const int64_t local = sec + offset_seconds;
  // Floor division keeps times before the epoch on the right day: local = -1 gives days = -1 and
  // second_of_day 86399, that is 23:59:59 on the day before.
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
  const WallTime now = wall_clock_now();
  if (now.sec < 0) return Error{"system time before Unix epoch"};
  VL_ASSIGN_OR_RETURN(int64_t offset, local_offset_at(now.sec));
  return format_rfc3339_local(now.sec, now.nsec, offset);
}

}  // namespace velloran::enterprise
