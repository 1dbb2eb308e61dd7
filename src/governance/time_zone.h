// The local time zone of the process, found from TZ, TZDIR and the zone
// files without ever writing the environment, so any thread may look it up
// at any time.
//
// A TZ value is read as the C library of our platform (glibc) reads it: the
// zone file it names (relative names below TZDIR, else /usr/share/zoneinfo;
// one leading ':' ignored) when that file reads as a zone, else a POSIX TZ
// rule. Audit times differ from the C library in one respect: a set TZ
// value that is no rule and names no file starting like a zone file, which
// the C library would take as UTC, stands for the system's zone instead.
// The system's zone is the zone file /etc/localtime, else the zone named
// in /etc/timezone, else UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "governance/posix_tz.h"
#include "governance/tzif.h"

namespace velloran::enterprise {

// One time zone: a zone file's data (with its footer rule) or a rule.
class TimeZone {
 public:
  static TimeZone utc() { return from_rule(PosixTz{}); }
  static TimeZone from_rule(const PosixTz& rule);
  static TimeZone from_file(TzifData data, std::optional<PosixTz> footer);

  // The offset east of UTC, in seconds, at `sec` seconds since the epoch.
  // Errors: "unable to select local time type" when the zone has no local
  // time type or the local year is beyond the C library's calendar (its
  // year less 1900 must fit an int); "No such local time" for an offset of
  // a whole day or more either way.
  Result<int64_t> offset_at(int64_t sec) const;

 private:
  bool from_file_ = false;
  PosixTz rule_;
  TzifData file_;
  std::optional<PosixTz> footer_;
};

// Where the system's zone is read from; tests point these elsewhere.
struct SystemZoneFiles {
  std::string localtime = "/etc/localtime";
  std::string zone_name = "/etc/timezone";
};

// The zone that the TZ value `tz` (null: TZ unset) selects with TZDIR
// `tzdir` (null or empty: /usr/share/zoneinfo), read afresh from the files.
TimeZone find_time_zone(const char* tz, const char* tzdir, const SystemZoneFiles& system);

// offset_at() of find_time_zone(). Zones are kept between calls, each for
// as long as the files it was read from (and the absence of those it
// looked for) are unchanged.
Result<int64_t> zone_offset_at(int64_t sec, const char* tz, const char* tzdir,
                               const SystemZoneFiles& system);

// The offset of the process's local zone: zone_offset_at() with the
// current TZ and TZDIR.
Result<int64_t> local_offset_at(int64_t sec);
Result<int64_t> local_offset_at(int64_t sec, const SystemZoneFiles& system);

}  // namespace velloran::enterprise
