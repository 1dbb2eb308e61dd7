#include "governance/time_zone.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/civil_date.h"
#include "base/file_descriptor.h"
#include "base/no_destructor.h"

namespace velloran::enterprise {

namespace {

constexpr std::string_view kDefaultZoneDir = "/usr/share/zoneinfo";

const char* const kNoLocalTimeType = "unable to select local time type";

// What is at a path now, as far as telling a changed file goes; nothing
// (absent) when the path names no file.
struct FileIdentity {
  bool present = false;
  uint64_t device = 0, inode = 0;
  int64_t size = 0, mtime_sec = 0, mtime_nsec = 0;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity identity_of(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return FileIdentity{};
  return FileIdentity{true,
                      static_cast<uint64_t>(st.st_dev),
                      static_cast<uint64_t>(st.st_ino),
                      static_cast<int64_t>(st.st_size),
                      static_cast<int64_t>(st.st_mtim.tv_sec),
                      static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

// What a path looked like when a zone was read through it. A zone is kept
// while every path it consulted still looks the same, missing ones included.
struct FileStamp {
  std::string path;
  FileIdentity identity;
};

bool still_same(const FileStamp& s) { return identity_of(s.path) == s.identity; }

// Up to `limit` bytes from the start of the regular file at `path`. Only
// regular files are read: opening without blocking keeps a FIFO from
// stalling the caller, and a device is never a zone.
std::optional<std::string> read_regular_file(const std::string& path, size_t limit) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string data;
  data.resize(std::min<size_t>(limit, st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0));
  size_t got = 0;
  while (got < limit) {
    if (got == data.size()) data.resize(std::min(limit, data.size() + 4096));
    ssize_t n = ::read(fd.get(), data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  data.resize(got);
  return data;
}

// Reads zones from the files a TZ value points at, noting each path it
// consults so that the zone can be kept while they stay as they were.
class ZoneReader {
 public:
  ZoneReader(const char* tzdir, const SystemZoneFiles& system)
      : dir_(tzdir && *tzdir ? tzdir : kDefaultZoneDir), system_(system) {}

  std::vector<FileStamp> take_stamps() { return std::move(stamps_); }

  TimeZone from_tz(const char* tz) {
    if (!tz) return system_zone();
    std::string_view body(tz);
    if (!body.empty() && body.front() == ':') body.remove_prefix(1);
    const bool usable = is_posix_tz_rule(tz) || (!body.empty() && has_magic(in_zone_dir(body)));
    if (!usable) return system_zone();
    // A zone file first, as the C library reads it: a name like "EST5EDT"
    // is both a file and a rule.
    if (std::optional<TzifData> data = tzif(in_zone_dir(body))) return from_file(std::move(*data));
    return from_rule_text(body);
  }

 private:
  std::string in_zone_dir(std::string_view name) const {
    if (!name.empty() && name.front() == '/') return std::string(name);
    std::string path(dir_);
    path += '/';
    path += name;
    return path;
  }

  std::optional<std::string> read(std::string path, size_t limit = SIZE_MAX) {
    if (std::none_of(stamps_.begin(), stamps_.end(),
                     [&](const FileStamp& s) { return s.path == path; }))
      stamps_.push_back(FileStamp{path, identity_of(path)});
    return read_regular_file(path, limit);
  }

  bool has_magic(std::string path) {
    std::optional<std::string> head = read(std::move(path), 4);
    return head && *head == "TZif";
  }

  std::optional<TzifData> tzif(std::string path) {
    std::optional<std::string> bytes = read(std::move(path));
    if (!bytes) return std::nullopt;
    return parse_tzif(*bytes);
  }

  // The rules a daylight zone named without rules borrows: the file
  // "posixrules" in the zone directory, when it has two or more types.
  std::optional<TzifData> posixrules() {
    std::optional<TzifData> rules = tzif(in_zone_dir("posixrules"));
    if (rules && rules->types.size() < 2) return std::nullopt;
    return rules;
  }

  TimeZone from_file(TzifData data) {
    std::optional<PosixTz> footer;
    if (!data.footer.empty()) {
      ParsedPosixTz parsed = parse_posix_tz(data.footer);
      // The footer keeps its own offsets and, with a rule file present,
      // the C library's unset transition rules.
      if (parsed.wants_default_rules && !posixrules()) use_us_rules(parsed.tz);
      footer = parsed.tz;
    }
    return TimeZone::from_file(std::move(data), footer);
  }

  TimeZone from_rule_text(std::string_view text) {
    ParsedPosixTz parsed = parse_posix_tz(text);
    if (parsed.wants_default_rules) {
      if (std::optional<TzifData> rules = posixrules())
        return from_file(shifted_to(std::move(*rules), parsed.tz));
      use_us_rules(parsed.tz);
    }
    return TimeZone::from_rule(parsed.tz);
  }

  // The rule file's transitions moved onto the given zone's offsets, its
  // types reduced to that zone's standard and daylight time. This follows
  // the C library (glibc 2.36 as Debian 12 ships it, and later): a
  // transition in wall-clock standard time moves by the difference of the
  // standard offsets; one in wall-clock daylight time moves by the given
  // daylight offset less the one the library last borrowed rules for,
  // which from the second look-up of a zone on is the same zone's: no move.
  static TzifData shifted_to(TzifData rules, const PosixTz& tz) {
    bool was_daylight = false;
    for (size_t i = 0; i < rules.transitions.size(); ++i) {
      const LocalTimeType type = rules.types[rules.type_of[i]];
      rules.type_of[i] = type.daylight ? 1 : 0;
      if (!type.universal_time && !(was_daylight && !type.standard_time)) {
        const int64_t shift = tz.std_offset - rules.last_standard_offset;
        rules.transitions[i] = static_cast<int64_t>(static_cast<uint64_t>(rules.transitions[i]) +
                                                    static_cast<uint64_t>(shift));
      }
      was_daylight = type.daylight;
    }
    rules.types.resize(2);
    rules.types[0].utc_offset = tz.std_offset;
    rules.types[0].daylight = false;
    rules.types[1].utc_offset = tz.dst_offset;
    rules.types[1].daylight = true;
    rules.last_standard_offset = tz.std_offset;
    return rules;
  }

  TimeZone system_zone() {
    if (std::optional<TzifData> data = tzif(system_.localtime)) return from_file(std::move(*data));
    if (std::optional<std::string> name = system_zone_name()) {
      if (std::optional<TzifData> data = tzif(in_zone_dir(*name))) return from_file(std::move(*data));
    }
    return TimeZone::utc();
  }

  // The first line of the zone name file, when it is a name below the zone
  // directory ("Europe/Berlin"), not a path that leaves it.
  std::optional<std::string> system_zone_name() {
    std::optional<std::string> text = read(system_.zone_name, 256);
    if (!text) return std::nullopt;
    std::string_view name(*text);
    name = name.substr(0, name.find('\n'));
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!name.empty() && blank(name.front())) name.remove_prefix(1);
    while (!name.empty() && blank(name.back())) name.remove_suffix(1);
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos)
      return std::nullopt;
    for (std::string_view rest = name; !rest.empty();) {
      const size_t slash = std::min(rest.find('/'), rest.size());
      if (rest.substr(0, slash) == "..") return std::nullopt;
      rest.remove_prefix(std::min(slash + 1, rest.size()));
    }
    return std::string(name);
  }

  std::string_view dir_;
  const SystemZoneFiles& system_;
  std::vector<FileStamp> stamps_;
};

// The C library's calendar holds years whose value less 1900 fits an int.
bool year_fits(int64_t year) { return year - 1900 >= INT_MIN && year - 1900 <= INT_MAX; }

// The calendar year of `sec` shifted by `offset`, without overflow for any
// pair of 64-bit seconds and offset.
int64_t year_at(int64_t sec, int64_t offset) {
  const int64_t day = floor_div(sec, 86400);
  const int64_t second_of_day = sec % 86400 + (sec % 86400 < 0 ? 86400 : 0);
  return civil_from_days(day + floor_div(second_of_day + offset, 86400)).year;
}

struct ZoneKey {
  bool tz_set = false;
  std::string tz, tzdir, localtime, zone_name;

  bool operator==(const ZoneKey&) const = default;
  bool matches(const char* tz_value, const char* tzdir_value, const SystemZoneFiles& s) const {
    return tz_set == (tz_value != nullptr) && (!tz_value || tz == tz_value) &&
           tzdir == (tzdir_value ? tzdir_value : "") && localtime == s.localtime &&
           zone_name == s.zone_name;
  }
};

struct CachedZone {
  ZoneKey key;
  TimeZone zone;
  std::vector<FileStamp> stamps;

  bool fresh() const { return std::all_of(stamps.begin(), stamps.end(), still_same); }
};

// The zones last looked up, most recent first. A process normally asks
// for one zone all its life; a handful covers tests that switch.
class ZoneCache {
 public:
  std::shared_ptr<const CachedZone> find(const char* tz, const char* tzdir,
                                         const SystemZoneFiles& system) {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& entry : entries_)
      if (entry->key.matches(tz, tzdir, system)) return entry;
    return nullptr;
  }

  void keep(std::shared_ptr<const CachedZone> zone) {
    std::lock_guard<std::mutex> lock(mu_);
    std::erase_if(entries_, [&](const auto& entry) { return entry->key == zone->key; });
    if (entries_.size() == kCapacity) entries_.pop_back();
    entries_.insert(entries_.begin(), std::move(zone));
  }

 private:
  static constexpr size_t kCapacity = 8;
  std::mutex mu_;
  std::vector<std::shared_ptr<const CachedZone>> entries_;
};

ZoneCache& zone_cache() {
  static NoDestructor<ZoneCache> cache;
  return *cache;
}

const SystemZoneFiles& default_system_zone() {
  static const NoDestructor<SystemZoneFiles> files;
  return *files;
}

}  // namespace

TimeZone TimeZone::from_rule(const PosixTz& rule) {
  TimeZone z;
  z.rule_ = rule;
  return z;
}

TimeZone TimeZone::from_file(TzifData data, std::optional<PosixTz> footer) {
  TimeZone z;
  z.from_file_ = true;
  z.file_ = std::move(data);
  z.footer_ = footer;
  return z;
}

Result<int64_t> TimeZone::offset_at(int64_t sec) const {
  int64_t offset = 0;
  int64_t leap_correction = 0;
  const int64_t utc_year = year_at(sec, 0);
  if (!from_file_) {
    if (!year_fits(utc_year)) return Error{kNoLocalTimeType};
    offset = posix_tz_offset_at(rule_, sec, utc_year);
  } else {
    const TzifData& z = file_;
    if (z.types.empty()) return Error{kNoLocalTimeType};
    if (z.transitions.empty() || sec < z.transitions.front()) {
      // Before the first transition: the first standard-time type, or the
      // first type when all are daylight time.
      auto standard = std::find_if(z.types.begin(), z.types.end(),
                                   [](const LocalTimeType& t) { return !t.daylight; });
      offset = (standard == z.types.end() ? z.types.front() : *standard).utc_offset;
    } else if (sec >= z.transitions.back()) {
      if (footer_ && year_fits(utc_year)) offset = posix_tz_offset_at(*footer_, sec, utc_year);
      else offset = z.types[z.type_of.back()].utc_offset;
    } else {
      const size_t next = static_cast<size_t>(
          std::upper_bound(z.transitions.begin(), z.transitions.end(), sec) - z.transitions.begin());
      offset = z.types[z.type_of[next - 1]].utc_offset;
    }
    // Leap seconds move the local clock, not the offset; only the year
    // check below sees them.
    for (size_t i = z.leaps.size(); i-- > 0;) {
      if (sec >= z.leaps[i].transition) {
        leap_correction = z.leaps[i].correction;
        break;
      }
    }
  }
  if (!year_fits(year_at(sec, offset - leap_correction))) return Error{kNoLocalTimeType};
  if (offset <= -86400 || offset >= 86400) return Error{"No such local time"};
  return offset;
}

TimeZone find_time_zone(const char* tz, const char* tzdir, const SystemZoneFiles& system) {
  return ZoneReader(tzdir, system).from_tz(tz);
}

Result<int64_t> zone_offset_at(int64_t sec, const char* tz, const char* tzdir,
                               const SystemZoneFiles& system) {
  ZoneCache& cache = zone_cache();
  std::shared_ptr<const CachedZone> zone = cache.find(tz, tzdir, system);
  if (!zone || !zone->fresh()) {
    ZoneReader reader(tzdir, system);
    TimeZone found = reader.from_tz(tz);
    auto made = std::make_shared<CachedZone>(CachedZone{
        ZoneKey{tz != nullptr, tz ? tz : "", tzdir ? tzdir : "", system.localtime, system.zone_name},
        std::move(found), reader.take_stamps()});
    cache.keep(made);
    zone = std::move(made);
  }
  return zone->zone.offset_at(sec);
}

Result<int64_t> local_offset_at(int64_t sec) { return local_offset_at(sec, default_system_zone()); }

Result<int64_t> local_offset_at(int64_t sec, const SystemZoneFiles& system) {
  return zone_offset_at(sec, std::getenv("TZ"), std::getenv("TZDIR"), system);
}

}  // namespace velloran::enterprise
