#include "governance/posix_tz.h"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace velloran::enterprise {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// The C locale's white space, which the C library's number scanning skips.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Two's-complement truncation to 32 bits: where the C library computes in
// int and a wild value overflows, this gives what its arithmetic gives.
int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

bool is_leap(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Reads one POSIX TZ rule text strictly; every step consumes on success only.
class StrictReader {
 public:
  explicit StrictReader(std::string_view text) : s_(text) {}

  bool done() const { return pos_ == s_.size(); }
  bool take(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) return ++pos_, true;
    return false;
  }
  bool at_offset() const {
    return pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-' || is_digit(s_[pos_]));
  }

  // "<+0530>" (letters, digits, signs) or at least three letters.
  bool zone_name() {
    if (take('<')) {
      size_t n = span([](char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-'; });
      return n >= 3 && take('>');
    }
    return span(is_alpha) >= 3;
  }

  // [+-]hh[:mm[:ss]] with hh at most `max_hours`.
  bool clock_time(int max_hours) {
    if (!take('+')) take('-');
    long h = 0;
    if (!number(h, 1, 3) || h > max_hours) return false;
    for (int part = 0; part < 2 && take(':'); ++part) {
      long v = 0;
      if (!number(v, 1, 2) || v > 59) return false;
    }
    return true;
  }

  // Jn (1..365), n (0..365) or Mm.w.d, then an optional /time.
  bool transition() {
    long v = 0;
    if (take('J')) {
      if (!number(v, 1, 3) || v < 1 || v > 365) return false;
    } else if (take('M')) {
      long w = 0, d = 0;
      if (!number(v, 1, 2) || v < 1 || v > 12 || !take('.')) return false;
      if (!number(w, 1, 1) || w < 1 || w > 5 || !take('.')) return false;
      if (!number(d, 1, 1) || d > 6) return false;
    } else if (!number(v, 1, 3) || v > 365) {
      return false;
    }
    return !take('/') || clock_time(167);
  }

 private:
  template <class P>
  size_t span(P pred) {
    size_t start = pos_;
    while (pos_ < s_.size() && pred(s_[pos_])) ++pos_;
    return pos_ - start;
  }

  // Between `min_len` and `max_len` decimal digits.
  bool number(long& out, size_t min_len, size_t max_len) {
    size_t start = pos_;
    out = 0;
    while (pos_ < s_.size() && is_digit(s_[pos_]) && pos_ - start < max_len)
      out = out * 10 + (s_[pos_++] - '0');
    return pos_ - start >= min_len && !(pos_ < s_.size() && is_digit(s_[pos_]));
  }

  std::string_view s_;
  size_t pos_ = 0;
};

// Reads a rule text with the C library's leniency. Past the end the text
// reads as NUL, as the C string the library reads would.
class LenientReader {
 public:
  explicit LenientReader(std::string_view text) : s_(text.substr(0, text.find('\0'))) {}

  ParsedPosixTz read() {
    ParsedPosixTz out;
    PosixTz& tz = out.tz;
    if (!zone_name() || !offset(tz, false)) return out;
    if (at(pos_) == '\0') {
      tz.dst_offset = tz.std_offset;
      return out;
    }
    if (zone_name()) {
      offset(tz, true);
      if (at(pos_) == '\0' || (at(pos_) == ',' && at(pos_ + 1) == '\0')) {
        out.wants_default_rules = true;
        return out;
      }
    }
    if (rule(tz.start, true)) rule(tz.end, false);
    return out;
  }

 private:
  struct Scanned {
    uint16_t value;
    size_t end;
  };

  // An unsigned short as the C library's scanf reads one: white space, a
  // sign, digits; out-of-range values wrap the way strtoul and the
  // narrowing store make them.
  std::optional<Scanned> scan_ushort(size_t i) const {
    while (is_space(at(i))) ++i;
    bool negative = false;
    if (at(i) == '+' || at(i) == '-') negative = at(i++) == '-';
    if (!is_digit(at(i))) return std::nullopt;
    uint64_t v = 0;
    bool overflow = false;
    for (; is_digit(at(i)); ++i) {
      const uint64_t digit = static_cast<uint64_t>(at(i) - '0');
      if (v > (UINT64_MAX - digit) / 10) overflow = true;
      else v = v * 10 + digit;
    }
    if (overflow) v = UINT64_MAX;
    else if (negative) v = 0 - v;
    return Scanned{static_cast<uint16_t>(v), i};
  }

  // hh[:mm[:ss]] as the scan "%hu:%hu:%hu" takes it: each field is kept
  // once read, the others stay as given; returns how many were read.
  int clock(size_t& i, uint16_t& h, uint16_t& m, uint16_t& s) const {
    uint16_t* fields[] = {&h, &m, &s};
    int count = 0;
    size_t next = i;
    for (uint16_t* field : fields) {
      if (count > 0) {
        if (at(next) != ':') break;
        ++next;
      }
      std::optional<Scanned> v = scan_ushort(next);
      if (!v) break;
      *field = v->value;
      next = v->end;
      i = next;
      ++count;
    }
    return count;
  }

  bool zone_name() {
    size_t i = pos_;
    while (is_alpha(at(i))) ++i;
    if (i - pos_ >= 3) {
      pos_ = i;
      return true;
    }
    if (at(pos_) != '<') return false;
    for (i = pos_ + 1; is_alpha(at(i)) || is_digit(at(i)) || at(i) == '+' || at(i) == '-';) ++i;
    if (at(i) != '>' || i - (pos_ + 1) < 3) return false;
    pos_ = i + 1;
    return true;
  }

  // The standard offset must be there; a daylight offset defaults to an
  // hour ahead of standard time. Hours are capped at 24, minutes and
  // seconds at 59; an offset without sign is west of UTC.
  bool offset(PosixTz& tz, bool daylight) {
    const char c = at(pos_);
    if (!daylight && c != '+' && c != '-' && !is_digit(c)) return false;
    int sign = -1;
    if (c == '+' || c == '-') {
      sign = c == '-' ? 1 : -1;
      ++pos_;
    }
    uint16_t h = 0, m = 0, s = 0;
    if (clock(pos_, h, m, s) == 0) {
      if (!daylight) {
        tz.std_offset = 0;
        return false;
      }
      tz.dst_offset = tz.std_offset + 3600;
      return true;
    }
    const int32_t magnitude = std::min<int32_t>(s, 59) + std::min<int32_t>(m, 59) * 60 +
                              std::min<int32_t>(h, 24) * 3600;
    (daylight ? tz.dst_offset : tz.std_offset) = sign * magnitude;
    return true;
  }

  // One transition rule, an optional comma before it. Fields are stored as
  // soon as they are read, so a rule that fails half-way keeps them, as the
  // C library's does.
  bool rule(TransitionRule& r, bool start) {
    size_t i = pos_ + (at(pos_) == ',');
    const char c = at(i);
    if (c == 'J' || is_digit(c)) {
      const bool julian = c == 'J';
      r.kind = julian ? TransitionRule::Kind::kJulianDay : TransitionRule::Kind::kZeroBasedDay;
      if (julian && !is_digit(at(++i))) return false;
      uint64_t v = 0;
      for (; is_digit(at(i)); ++i) v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(at(i) - '0'), 1000);
      if (v > 365 || (julian && v == 0)) return false;
      r.day = static_cast<uint16_t>(v);
    } else if (c == 'M') {
      r.kind = TransitionRule::Kind::kMonthWeekDay;
      uint16_t* fields[] = {&r.month, &r.week, &r.day};
      ++i;
      for (size_t k = 0; k < 3; ++k) {
        if (k > 0 && at(i++) != '.') return false;
        std::optional<Scanned> v = scan_ushort(i);
        if (!v) return false;
        *fields[k] = v->value;
        i = v->end;
      }
      if (r.month < 1 || r.month > 12 || r.week < 1 || r.week > 5 || r.day > 6) return false;
    } else if (c == '\0') {
      r.kind = TransitionRule::Kind::kMonthWeekDay;
      r.month = start ? 3 : 11;
      r.week = start ? 2 : 1;
      r.day = 0;
    } else {
      return false;
    }
    const char after = at(i);
    if (after != '\0' && after != '/' && after != ',') return false;
    if (after == '/') {
      if (at(++i) == '\0') return false;
      const bool negative = at(i) == '-';
      i += negative;
      uint16_t h = 2, m = 0, s = 0;
      clock(i, h, m, s);
      r.secs = (negative ? -1 : 1) * (int32_t{h} * 3600 + int32_t{m} * 60 + int32_t{s});
    } else {
      r.secs = 2 * 3600;
    }
    r.read = true;
    pos_ = i;
    return true;
  }

  char at(size_t i) const { return i < s_.size() ? s_[i] : '\0'; }

  std::string_view s_;
  size_t pos_ = 0;
};

constexpr int32_t kMonthStart[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

// The day (seconds since the epoch at 00:00 UTC) a rule picks in `year`.
int64_t rule_day(const TransitionRule& r, int32_t year) {
  int64_t t = 0;
  if (year > 1970) {
    const int64_t y = year;
    // Evaluated in int by the C library, hence the truncation.
    const int32_t days = wrap32((y - 1970) * 365 + ((y - 1) / 4 - 1970 / 4) -
                                ((y - 1) / 100 - 1970 / 100) + ((y - 1) / 400 - 1970 / 400));
    t = int64_t{days} * 86400;
  }
  switch (r.kind) {
    case TransitionRule::Kind::kJulianDay:
      t += (int64_t{r.day} - 1) * 86400;
      if (r.day >= 60 && is_leap(year)) t += 86400;
      return t;
    case TransitionRule::Kind::kZeroBasedDay:
      return t + int64_t{r.day} * 86400;
    case TransitionRule::Kind::kMonthWeekDay:
      break;
  }
  // A month out of range only comes from a rule that failed to read; the
  // C library reads past its month table then, we keep to the table.
  const int month = std::clamp<int>(r.month, 1, 12);
  const int32_t* starts = kMonthStart[is_leap(year)];
  const int32_t month_days = starts[month] - starts[month - 1];
  t += int64_t{starts[month - 1]} * 86400;
  // Zeller's congruence: the weekday (0 = Sunday) of the month's first day.
  const int64_t shifted_month = (month + 9) % 12 + 1;
  const int64_t y0 = month <= 2 ? wrap32(int64_t{year} - 1) : year;
  const int64_t century = y0 / 100, year_of_century = y0 % 100;
  int64_t weekday = ((26 * shifted_month - 2) / 10 + 1 + year_of_century + year_of_century / 4 +
                     century / 4 - 2 * century) % 7;
  if (weekday < 0) weekday += 7;
  int64_t day = r.day - weekday;
  if (day < 0) day += 7;
  for (unsigned week = 1; week < r.week && day + 7 < month_days; ++week) day += 7;
  return t + day * 86400;
}

int64_t change_time(const TransitionRule& r, int32_t year, int32_t offset) {
  if (!r.read && year == 0) return 0;
  return rule_day(r, year) - offset + r.secs;
}

}  // namespace

bool is_posix_tz_rule(std::string_view tz) {
  StrictReader r(tz);
  if (!r.zone_name() || !r.clock_time(24)) return false;
  if (r.done()) return true;
  if (!r.zone_name()) return false;
  if (r.at_offset() && !r.clock_time(24)) return false;
  if (r.done()) return true;  // daylight time without rules: the default rules
  return r.take(',') && r.transition() && r.take(',') && r.transition() && r.done();
}

ParsedPosixTz parse_posix_tz(std::string_view text) { return LenientReader(text).read(); }

void use_us_rules(PosixTz& tz) {
  using Kind = TransitionRule::Kind;
  tz.start = {Kind::kMonthWeekDay, 3, 2, 0, 2 * 3600, true};
  tz.end = {Kind::kMonthWeekDay, 11, 1, 0, 2 * 3600, true};
}

int32_t posix_tz_offset_at(const PosixTz& tz, int64_t sec, int64_t utc_year) {
  const int32_t year = wrap32(utc_year);
  const int64_t start = change_time(tz.start, year, tz.std_offset);
  const int64_t end = change_time(tz.end, year, tz.dst_offset);
  // Daylight time across the new year (southern hemisphere) when the
  // start comes after the end.
  const bool daylight = start > end ? (sec < end || sec >= start) : (sec >= start && sec < end);
  return daylight ? tz.dst_offset : tz.std_offset;
}

}  // namespace velloran::enterprise
