// POSIX TZ rule texts: "std offset [dst [offset] [,start[/time],end[/time]]]".
//
// Two readers. is_posix_tz_rule() is strict: it decides whether a TZ value
// is a rule at all, which is what chooses between that value and the
// system's zone. parse_posix_tz() reads any text the way the C library of
// our platform (glibc) does once it has decided to read it as a rule: it
// never fails, keeps whatever it read up to the first thing it cannot read,
// and takes the rest as unset. Zone files carry a rule text for instants
// after their last transition and are read with it too, so a damaged rule
// gives the offsets the C library gives rather than an error.
#pragma once

#include <cstdint>
#include <string_view>

namespace velloran::enterprise {

// Whether `tz` is a POSIX TZ rule: a standard zone name and offset, then
// optionally a daylight name, its offset and the two transition rules
// ("IST-5:30", "<+0530>-5:30", "EST5EDT,M3.2.0,M11.1.0/3").
bool is_posix_tz_rule(std::string_view tz);

// When daylight time starts or ends in a year.
struct TransitionRule {
  enum class Kind : uint8_t {
    kZeroBasedDay,  // n: day 0..365 of the year, counting February 29
    kJulianDay,     // Jn: day 1..365, never counting February 29
    kMonthWeekDay,  // Mm.w.d: weekday d of week w (5 = last) of month m
  };
  Kind kind = Kind::kZeroBasedDay;
  uint16_t month = 0;
  uint16_t week = 0;
  uint16_t day = 0;
  int32_t secs = 0;  // local time of day of the change
  // Read completely. A rule left unread after a damaged text keeps the
  // zero change time the C library has for it in year 0.
  bool read = false;
};

struct PosixTz {
  int32_t std_offset = 0;  // seconds east of UTC
  int32_t dst_offset = 0;
  TransitionRule start;    // into daylight time
  TransitionRule end;      // back to standard time
};

struct ParsedPosixTz {
  PosixTz tz;
  // A daylight zone was named without transition rules. The C library then
  // takes the rules of the zone file "posixrules" when it has one with two
  // or more local time types, else the US rules (use_us_rules()).
  bool wants_default_rules = false;
};

// Reads `text` as the C library does (see above). A NUL ends the text.
ParsedPosixTz parse_posix_tz(std::string_view text);

// The US rules (M3.2.0,M11.1.0, both at 2:00) into `tz`: the default for a
// daylight zone without rules when no rule file stands in.
void use_us_rules(PosixTz& tz);

// The offset east of UTC of `tz` at `sec` seconds since the epoch. The
// transitions are placed in the UTC calendar year of `sec`, `utc_year`,
// which the caller has checked to fit the C library's year (int, minus
// 1900). Years up to 1970 place them in 1970, as the C library does.
int32_t posix_tz_offset_at(const PosixTz& tz, int64_t sec, int64_t utc_year);

}  // namespace velloran::enterprise
