#include "governance/time_zone.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

namespace velloran::enterprise {

namespace {

// Reads one POSIX TZ rule text; every step consumes on success only.
class RuleReader {
 public:
  explicit RuleReader(std::string_view text) : s_(text) {}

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
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  static bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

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

// Swaps the TZ variable for the life of the object. The C library reads a
// zone only through TZ (or from the system file when TZ is unset), so this
// is the one way to have it read another zone.
class TzSwap {
 public:
  TzSwap(const char* saved, const char* replacement) : saved_(saved) {
    setenv("TZ", replacement, 1);
    tzset();
  }
  ~TzSwap() {
    setenv("TZ", saved_.c_str(), 1);
    tzset();
  }
  TzSwap(const TzSwap&) = delete;
  TzSwap& operator=(const TzSwap&) = delete;

 private:
  std::string saved_;
};

Result<int64_t> offset_in_effect(int64_t sec) {
  time_t t = static_cast<time_t>(sec);
  tm parts{};
  if (!localtime_r(&t, &parts)) return Error{"unable to select local time type"};
  int64_t offset = parts.tm_gmtoff;
  if (offset <= -86400 || offset >= 86400) return Error{"No such local time"};
  return offset;
}

}  // namespace

bool is_posix_tz_rule(std::string_view tz) {
  RuleReader r(tz);
  if (!r.zone_name() || !r.clock_time(24)) return false;
  if (r.done()) return true;
  if (!r.zone_name()) return false;
  if (r.at_offset() && !r.clock_time(24)) return false;
  if (r.done()) return true;  // daylight time without rules: the C library's default rules
  return r.take(',') && r.transition() && r.take(',') && r.transition() && r.done();
}

bool names_zone_file(std::string_view tz, std::string_view zone_dir) {
  if (!tz.empty() && tz.front() == ':') tz.remove_prefix(1);
  if (tz.empty() || tz.find('\0') != std::string_view::npos) return false;
  std::string path = tz.front() == '/' ? std::string(tz) : std::string(zone_dir) + "/" + std::string(tz);
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  return in.read(magic, sizeof magic) && std::string_view(magic, 4) == "TZif";
}

std::string_view zone_directory() {
  const char* dir = std::getenv("TZDIR");
  return dir && *dir ? dir : "/usr/share/zoneinfo";
}

Result<int64_t> local_offset_at(int64_t sec, const char* system_zone) {
  const char* tz = std::getenv("TZ");
  if (tz && !is_posix_tz_rule(tz) && !names_zone_file(tz, zone_directory())) {
    TzSwap swap(tz, system_zone);
    return offset_in_effect(sec);
  }
  // Called every time so that a TZ changed since the last event is read.
  tzset();
  return offset_in_effect(sec);
}

}  // namespace velloran::enterprise
