// Our zone reader against the C library as the oracle. This binary runs on
// its own and single-threaded: it sets TZ and TZDIR and calls tzset and
// localtime_r, the way audit times were once found (the C library's answer,
// with the system's zone swapped in for a TZ value that is no rule and
// names no file with the zone magic). The library itself never writes the
// environment; here that is the oracle's business.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "governance/posix_tz.h"
#include "governance/time_zone.h"
#include "governance/tzif.h"

using namespace velloran::enterprise;
using velloran::Error;
using velloran::Result;
namespace fs = std::filesystem;

namespace {

const fs::path kZoneInfo = "/usr/share/zoneinfo";

// ":" and a path: a TZ value the C library reads as that file only.
std::string colon(const std::string& path) {
  std::string tz(1, ':');
  tz += path;
  return tz;
}

void set_env(const char* name, const char* value) {
  if (value) setenv(name, value, 1);
  else unsetenv(name);
}

// The TZif magic test the swap was decided by.
bool starts_with_magic(const std::string& tz, const char* tzdir) {
  std::string body = !tz.empty() && tz[0] == ':' ? tz.substr(1) : tz;
  if (body.empty()) return false;
  std::string dir = tzdir && *tzdir ? tzdir : kZoneInfo.string();
  std::ifstream in(body[0] == '/' ? body : dir + "/" + body, std::ios::binary);
  char magic[4] = {};
  return in.read(magic, 4) && std::string(magic, 4) == "TZif";
}

// The C library's offset under the current TZ and TZDIR.
Result<int64_t> libc_offset(int64_t sec) {
  time_t t = static_cast<time_t>(sec);
  tm parts{};
  if (!localtime_r(&t, &parts)) return Error{"unable to select local time type"};
  if (parts.tm_gmtoff <= -86400 || parts.tm_gmtoff >= 86400) return Error{"No such local time"};
  return static_cast<int64_t>(parts.tm_gmtoff);
}

std::string describe(const Result<int64_t>& r) {
  return r.ok() ? std::to_string(r.value()) : "error: " + r.error().message;
}

bool same(const Result<int64_t>& a, const Result<int64_t>& b) {
  if (a.ok() != b.ok()) return false;
  return a.ok() ? a.value() == b.value() : a.error().message == b.error().message;
}

struct Case {
  std::optional<std::string> tz;  // nullopt: TZ unset
  std::optional<std::string> tzdir;
  // For zones whose footer makes the C library replace its loaded zone
  // mid-call: its state is rebuilt before every instant.
  bool fresh_state_each_instant = false;
};

class Oracle {
 public:
  Oracle(const Case& c, const SystemZoneFiles& system) : case_(c), system_(system) {
    const char* tz = c.tz ? c.tz->c_str() : nullptr;
    const char* tzdir = c.tzdir ? c.tzdir->c_str() : nullptr;
    swapped_ = tz && !is_posix_tz_rule(tz) && !starts_with_magic(tz, tzdir);
    libc_tz_ = swapped_ || !tz ? colon(system.localtime) : std::string(tz);
    load();
    zone_ = find_time_zone(tz, tzdir, system);
  }

  // Twice: the C library shifts a daylight zone's borrowed rules by what
  // it borrowed last, which from the second reading on is this zone's own,
  // the state a process that keeps looking its zone up is in.
  void load() const {
    for (int round = 0; round < 2; ++round) {
      // A different value first: the C library skips reading a TZ it read last.
      set_env("TZ", "UTC0");
      tzset();
      set_env("TZDIR", case_.tzdir ? case_.tzdir->c_str() : nullptr);
      set_env("TZ", libc_tz_ ? libc_tz_->c_str() : nullptr);
      tzset();
    }
  }

  Result<int64_t> expected(int64_t sec) const {
    if (case_.fresh_state_each_instant) load();
    return libc_offset(sec);
  }
  Result<int64_t> actual(int64_t sec) const { return zone_.offset_at(sec); }

  std::string name() const {
    std::string n = "TZ unset";
    if (case_.tz) (n = "TZ=\"").append(*case_.tz).append("\"");
    if (case_.tzdir) n += " TZDIR=" + *case_.tzdir;
    return n + " system=" + system_.localtime + (swapped_ ? " (system zone)" : "");
  }

 private:
  Case case_;
  SystemZoneFiles system_;
  bool swapped_ = false;
  std::optional<std::string> libc_tz_;
  TimeZone zone_;
};

// Instants from 1900 to 2100 on an odd step, each change of offset between
// two of them narrowed to the second and checked one second either side,
// and the ends of the 64-bit range and of the C library's calendar.
void compare_over_time(const Oracle& o, int& failures) {
  auto compare = [&](int64_t sec) {
    Result<int64_t> want = o.expected(sec), got = o.actual(sec);
    if (!same(want, got) && ++failures <= 20)
      ADD_FAILURE() << o.name() << " at " << sec << ": libc " << describe(want) << ", ours "
                    << describe(got);
    return want;
  };
  auto check = [&](int64_t sec) { (void)compare(sec); };
  const int64_t kFrom = -2208988800;  // 1900-01-01
  const int64_t kTo = 4102444800;     // 2100-01-01
  const int64_t kStep = 7 * 86400 + 13 * 3600 + 17;
  Result<int64_t> before = compare(kFrom);
  for (int64_t t = kFrom + kStep; t < kTo; t += kStep) {
    Result<int64_t> now = compare(t);
    if (!same(before, now)) {
      int64_t lo = t - kStep, hi = t;
      while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        (same(o.expected(mid), before) ? lo : hi) = mid;
      }
      for (int64_t d = -1; d <= 1; ++d) check(hi + d);
    }
    before = std::move(now);
  }
  const int64_t year_limit = (int64_t{INT_MAX} + 1900 - 1969) * 31556952;  // about the last year
  for (int64_t t : {INT64_MIN, INT64_MIN + 1, INT64_MAX, INT64_MAX - 86400, -year_limit,
                    year_limit, int64_t{1} << 40, -(int64_t{1} << 40), int64_t{253402300800},
                    int64_t{2147483647}, int64_t{2147483648}, int64_t{-2147483648}, int64_t{0}}) {
    check(t);
  }
  // Around the very end of the calendar, where the offset decides whether
  // the local year still exists.
  for (int64_t base : {int64_t{67767976233316800}, int64_t{-67768040609740800}})
    for (int64_t d = -2 * 86400; d <= 2 * 86400; d += 3607) check(base + d);
}

void compare_all(const std::vector<Case>& cases, const SystemZoneFiles& system) {
  for (const Case& c : cases) {
    int failures = 0;
    Oracle o(c, system);
    compare_over_time(o, failures);
    if (failures > 0) ADD_FAILURE() << o.name() << ": " << failures << " instants differ";
  }
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

void put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

uint32_t get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

// The size of the data block after the header at `at`, for transition
// times of `width` bytes.
size_t block_size(const std::string& s, size_t at, size_t width) {
  const uint32_t isut = get32(s, at + 20), isstd = get32(s, at + 24), leaps = get32(s, at + 28),
                 times = get32(s, at + 32), types = get32(s, at + 36), chars = get32(s, at + 40);
  return times * (width + 1) + types * 6 + chars + leaps * (width + 4) + isstd + isut;
}

// A directory of zone files made for the cases below, TZDIR for some.
class Fixtures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("velloran-tz-oracle-" + std::to_string(getpid()));
    const std::string berlin = read_file(kZoneInfo / "Europe/Berlin");
    const std::string sydney = read_file(kZoneInfo / "Australia/Sydney");
    ASSERT_GT(berlin.size(), 200u);
    const size_t v1 = 44 + block_size(berlin, 0, 4);
    const size_t v2_data = v1 + 44 + block_size(berlin, v1, 8);
    const std::string v2_no_footer = berlin.substr(0, v2_data);
    auto with_footer = [&](const std::string& footer) { return v2_no_footer + "\n" + footer + "\n"; };

    write_file(dir_ / "Test/Berlin", berlin);
    write_file(dir_ / "Test/Sydney", sydney);
    // The 32-bit block alone: version 1, no footer, nothing after 2037.
    std::string version1 = berlin.substr(0, v1);
    version1[4] = '\0';
    write_file(dir_ / "Test/Version1", version1);
    // A file that is also a rule text: the file wins.
    write_file(dir_ / "ABC3DEF", read_file(kZoneInfo / "Asia/Tokyo"));
    write_file(dir_ / "Footer/Garbage", with_footer("xyz"));
    write_file(dir_ / "Footer/NoRules", with_footer("AAA-1BBB"));
    write_file(dir_ / "Footer/Southern", with_footer("AAA-10BBB,M10.1.0,M4.1.0/3"));
    write_file(dir_ / "Footer/TooWide", with_footer("XXX-24:59"));
    write_file(dir_ / "Footer/NoNewline", v2_no_footer + "XEST5EDT,M3.2.0,M11.1.0\n");
    write_file(dir_ / "Footer/Nul", with_footer(std::string("CET-1CEST,M3.5.0", 16) + '\0' + ",M10.5.0/3"));
    // Files with the magic that the C library refuses; TZ names them, so
    // the name is read as a rule.
    write_file(dir_ / "Bad/Truncated", berlin.substr(0, 300));
    write_file(dir_ / "Bad/MagicOnly", "TZif");
    write_file(dir_ / "Bad/NoFooterRoom", v2_no_footer + "\n");
    std::string bad_type = berlin;
    bad_type[v1 + 44 + get32(berlin, v1 + 32) * 8] = 100;  // first transition's type
    write_file(dir_ / "Bad/TypeIndex", bad_type);
    write_file(dir_ / "XYZ-2", berlin.substr(0, 300));
    write_file(dir_ / "QQQ3RRR", "TZif" + std::string(40, '\0'));  // no types: unusable
    // No transitions, a daylight type first: the first standard type holds.
    {
      std::string z = "TZif";
      z.append(16, '\0');
      for (uint32_t count : {0u, 0u, 0u, 0u, 2u, 8u}) z.append(4, '\0'), put32(z, z.size() - 4, count);
      for (auto [off, dst, idx] : {std::tuple{7200, 1, 4}, std::tuple{3600, 0, 0}}) {
        z.append(4, '\0');
        put32(z, z.size() - 4, static_cast<uint32_t>(off));
        z.push_back(static_cast<char>(dst));
        z.push_back(static_cast<char>(idx));
      }
      z.append("AAA\0BBB\0", 8);
      write_file(dir_ / "Test/DaylightFirst", z);
    }
    write_file(dir_ / "Plain", "not a zone");
    // A second directory whose rule file is a southern zone.
    write_file(dir_ / "southern/posixrules", sydney);
    write_file(dir_ / "southern/Footer/NoRules", with_footer("AAA-1BBB"));
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static std::string at(const char* rel) { return (dir_ / rel).string(); }

  static fs::path dir_;
};

fs::path Fixtures::dir_;

std::vector<Case> rule_cases() {
  std::vector<Case> cases;
  for (const char* tz :
       {"UTC0", "XST5", "IST-5:30", "<+0530>-5:30", "IST-5:30:30", "XXX5:30:29", "XXX-23:59:59",
        "XXX-24", "XXX24", "XXX-24:59", "XXX+24:59:59", "XXX024", "EST5EDT,M3.2.0,M11.1.0",
        "CET-1CEST,M3.5.0,M10.5.0/3", "AAA+1BBB+2,J60,300", "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1",
        "AAA3BBB,J1/0,J365/25", "AAA3BBB,0/-20,365/100", "AAA-10BBB,M10.1.0,M4.1.0/3",
        "NZST-12NZDT,M9.5.0,M4.1.0/3", "AAA0BBB,J60/167,J300/-167", "AAA0BBB-1,M2.5.6/0,M2.5.6/23",
        "AAA-1BBB-2,M1.1.0/-167,M12.5.6/167", "AAA5BBB4,59,J59", "AAA5BBB,60/0,J60/0",
        "<+0330>-3:30<+0430>,J79/24,J263/24", "AAA3BBB", "AAA3BBB2", "<+03>-3<+04>",
        "EST5EDT4", "XST5YDT", "EST5EDT", "CST6CDT", "AAA1BBB,M3.5.0/1:30:45,M10.5.0/2:59:59"})
    cases.push_back({tz, std::nullopt});
  return cases;
}

std::vector<Case> unusable_cases() {
  std::vector<Case> cases;
  for (const char* tz : {"Not/AZone", "", ":", "garbage", "XXX25", "No/Such_Zone", "XST5 ",
                         "EST5EDT,M3.2.0", "::Europe/Berlin", "zone.tab", "iso3166.tab",
                         "Europe", "/", "Europe/", "IST-5:30:30:30"})
    cases.push_back({tz, std::nullopt});
  cases.push_back({std::nullopt, std::nullopt});
  return cases;
}

TEST_F(Fixtures, EveryInstalledZoneFileMatchesTheCLibrary) {
  if (!fs::is_directory(kZoneInfo)) GTEST_SKIP() << "no zone database";
  std::vector<Case> cases;
  for (const auto& entry : fs::recursive_directory_iterator(kZoneInfo)) {
    if (entry.is_directory()) continue;
    const std::string rel = fs::relative(entry.path(), kZoneInfo).string();
    cases.push_back({rel, std::nullopt});
  }
  ASSERT_GT(cases.size(), 300u);
  // The other spellings of a zone file.
  for (const char* rel : {"Europe/Berlin", "America/Sao_Paulo", "Australia/Lord_Howe"}) {
    cases.push_back({std::string(":") + rel, std::nullopt});
    cases.push_back({(kZoneInfo / rel).string(), std::nullopt});
    cases.push_back({colon((kZoneInfo / rel).string()), std::nullopt});
  }
  compare_all(cases, SystemZoneFiles{});
}

TEST_F(Fixtures, RulesMatchTheCLibrary) {
  compare_all(rule_cases(), SystemZoneFiles{});
  // Without posixrules (a zone directory of our own) a daylight zone without
  // rules takes the US rules; with a southern rule file, its shifted
  // transitions.
  std::vector<Case> elsewhere;
  for (const char* tz : {"AAA3BBB", "<+03>-3<+04>", "EST5EDT4", "CET-1CEST", "AAA3BBB,"}) {
    elsewhere.push_back({tz, dir_.string()});
    elsewhere.push_back({tz, at("southern")});
  }
  compare_all(elsewhere, SystemZoneFiles{});
}

TEST_F(Fixtures, UnusableTzTakesTheSystemZoneAsTheSwapDid) {
  const std::vector<Case> cases = unusable_cases();
  for (const std::string& system :
       {std::string("/etc/localtime"), (kZoneInfo / "Europe/Berlin").string(),
        (kZoneInfo / "Australia/Sydney").string(), at("Test/Version1"), at("no/such/file"),
        at("Bad/Truncated")}) {
    SystemZoneFiles files{system, at("no/zone/name")};
    compare_all(cases, files);
  }
}

TEST_F(Fixtures, ZoneDirectoryFixturesMatchTheCLibrary) {
  std::vector<Case> cases;
  for (const char* rel : {"Test/Berlin", "Test/Sydney", "Test/Version1", "ABC3DEF", "Footer/Garbage",
                          "Footer/Southern", "Footer/TooWide", "Footer/NoNewline", "Footer/Nul",
                          "Bad/Truncated", "Bad/MagicOnly", "Bad/NoFooterRoom", "Bad/TypeIndex",
                          "XYZ-2", "Test/DaylightFirst", "Plain", "Test", "Missing/Zone",
                          "Europe/Berlin"}) {
    cases.push_back({rel, dir_.string()});
    cases.push_back({colon(at(rel)), std::nullopt});
  }
  cases.push_back({"Europe/Berlin", ""});  // an empty TZDIR is no directory
  cases.push_back({"Footer/NoRules", dir_.string(), true});
  cases.push_back({"Footer/NoRules", at("southern"), true});
  cases.push_back({"Footer/NoRules", kZoneInfo.string(), false});
  SystemZoneFiles system{(kZoneInfo / "America/New_York").string(), at("no/zone/name")};
  compare_all(cases, system);
}

// The C library gives no answer for a zone file without local time types
// (it reads past its data); ours is the error for a zone without one.
TEST_F(Fixtures, ZoneWithoutTypesHasNoLocalTime) {
  for (const char* tz : {"QQQ3RRR"}) {
    Result<int64_t> r = zone_offset_at(1772352000, tz, dir_.c_str(), SystemZoneFiles{});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "unable to select local time type");
  }
}

// Not in the C library: with /etc/localtime unusable the system's zone is
// the one its name file names, looked up in the zone database.
TEST_F(Fixtures, SystemZoneByNameWhenTheZoneFileIsUnusable) {
  write_file(dir_ / "names/berlin", "Europe/Berlin\n");
  write_file(dir_ / "names/padded", "  Test/Sydney \t\r\n# comment\n");
  write_file(dir_ / "names/escape", "../zoneinfo/Europe/Berlin\n");
  write_file(dir_ / "names/absolute", (kZoneInfo / "Europe/Berlin").string() + "\n");
  struct NameCase {
    const char* localtime;
    const char* name_file;
    bool fixture_tzdir;   // TZDIR is the fixture directory
    const char* same_as;  // the zone it must equal; null: UTC
  };
  const NameCase cases[] = {
      {"no/such/file", "names/berlin", false, "Europe/Berlin"},
      {"Bad/Truncated", "names/berlin", false, "Europe/Berlin"},
      {"no/such/file", "names/padded", true, "Test/Sydney"},
      {"Test/Berlin", "names/padded", true, "Test/Berlin"},  // the zone file comes first
      {"no/such/file", "names/escape", false, nullptr},
      {"no/such/file", "names/absolute", false, nullptr},
      {"no/such/file", "no/such/name", false, nullptr},
  };
  for (const NameCase& c : cases) {
    const SystemZoneFiles system{at(c.localtime), at(c.name_file)};
    const char* tzdir = c.fixture_tzdir ? dir_.c_str() : nullptr;
    const TimeZone want =
        c.same_as ? find_time_zone(c.same_as, tzdir, SystemZoneFiles{}) : TimeZone::utc();
    for (const char* tz : {static_cast<const char*>(nullptr), "Not/AZone", ""}) {
      const TimeZone got = find_time_zone(tz, tzdir, system);
      for (int64_t sec : {int64_t{1772352000}, int64_t{1785000000}, int64_t{-1000000000}})
        EXPECT_TRUE(same(got.offset_at(sec), want.offset_at(sec)))
            << c.localtime << " " << c.name_file << " at " << sec;
    }
  }
}

}  // namespace
