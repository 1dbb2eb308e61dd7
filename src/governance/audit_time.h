// Creation times of audit events: the current wall-clock time written as
// RFC 3339 text in the process's local time zone.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"

namespace velloran::enterprise {

// The instant `sec` seconds and `nsec` nanoseconds after the Unix epoch, as
// local time at `offset_seconds` east of UTC: "2026-03-01T13:05:09.250+01:00".
// The fraction shows the fewest of 0, 3, 6 or 9 digits that hold `nsec`
// exactly. The offset is written rounded to the minute (half a minute up),
// "+" for zero and east, never "Z". Years outside 0..9999 carry their sign.
std::string format_rfc3339_local(int64_t sec, int32_t nsec, int64_t offset_seconds);

// The current time in that form. Errors: "system time before Unix epoch",
// and those of local_offset_at().
Result<std::string> local_timestamp_now();

}  // namespace velloran::enterprise
