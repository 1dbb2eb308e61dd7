// The local time zone of the process, as the C library reads it from TZ or
// from the system's zone file.
//
// The C library takes a TZ value that names no zone file and is no valid
// rule as UTC. Audit times want the system's zone in that case, so the TZ
// value is judged here first and, when unusable, the system zone is read in
// its place.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace velloran::enterprise {

// Whether `tz` is a POSIX TZ rule: a standard zone name and offset, then
// optionally a daylight name, its offset and the two transition rules
// ("IST-5:30", "<+0530>-5:30", "EST5EDT,M3.2.0,M11.1.0/3").
bool is_posix_tz_rule(std::string_view tz);

// Whether `tz` (with or without a leading ':') names a readable zone file:
// an absolute path, or a name below `zone_dir`.
bool names_zone_file(std::string_view tz, std::string_view zone_dir);

// Where the C library looks up zone names: TZDIR, else /usr/share/zoneinfo.
std::string_view zone_directory();

// The offset east of UTC, in seconds, of the process's local zone at the
// instant `sec` (seconds since the epoch, UTC). A set TZ value that names no
// zone file and is no rule is replaced by `system_zone` (a TZ value) while
// the offset is read. Errors: "unable to select local time type" when the C
// library finds no local time, "No such local time" for an offset of a whole
// day or more.
Result<int64_t> local_offset_at(int64_t sec, const char* system_zone = ":/etc/localtime");

}  // namespace velloran::enterprise
