/*
 * Checks local-time formatting and time-zone resolution. It covers RFC 3339 text built from
 * seconds, nanoseconds and an offset, the POSIX TZ rule syntax check, and offset lookup through a
 * TZ value, a zone directory and a list of system zone files. The ZoneFiles fixture writes a
 * one-type version-1 TZif file and a plain text file into a per-process temporary directory. It
 * saves TZ before each test and restores it after, so tests that call setenv leave the environment
 * as they found it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

#include "governance/audit_time.h"
#include "governance/time_zone.h"

using namespace velloran::enterprise;
using velloran::Result;

// The fraction shows the fewest of 3, 6 or 9 digits that hold it exactly, and is omitted when
// zero. 1772352000 is 2026-03-01T08:00:00Z; adding 14709 seconds (4:05:09) and a 3600-second
// offset gives 13:05:09+01:00. Years past 9999 take a '+', and years before 1 are written with a
// sign and four digits.
TEST(FormatRfc3339Local, DateTimeAndFraction) {
  struct Case {
    int64_t sec;
    int32_t nsec;
    int64_t offset;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, 0, "1970-01-01T00:00:00+00:00"},
      {1772366709, 250000000, 3600, "2026-03-01T13:05:09.250+01:00"},
      {1772352000, 0, 0, "2026-03-01T08:00:00+00:00"},
      {1772352000, 120000000, 0, "2026-03-01T08:00:00.120+00:00"},
      {1772352000, 123456000, 0, "2026-03-01T08:00:00.123456+00:00"},
      {1772352000, 123456789, 0, "2026-03-01T08:00:00.123456789+00:00"},
      {1772352000, 1, 0, "2026-03-01T08:00:00.000000001+00:00"},
      {1772352000, 1000, 0, "2026-03-01T08:00:00.000001+00:00"},
      {1772352000, 1000000, 0, "2026-03-01T08:00:00.001+00:00"},
      {1772352000, 100000000, 0, "2026-03-01T08:00:00.100+00:00"},
      // The local date follows the offset across day, month and year.
      {1767232800, 0, -18000, "2025-12-31T21:00:00-05:00"},
      {1709251199, 0, 19800, "2024-03-01T05:29:59+05:30"},
      {1709251199, 0, 0, "2024-02-29T23:59:59+00:00"},
      {253402300800, 0, 0, "+10000-01-01T00:00:00+00:00"},
      {-62167219200, 0, 0, "0000-01-01T00:00:00+00:00"},
      {-62167219200 - 86400, 0, 0, "-0001-12-31T00:00:00+00:00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format_rfc3339_local(c.sec, c.nsec, c.offset), c.text) << c.text;
}

// Offset seconds round to the nearest minute, halves away from zero: 19829 is 5:30:29 and stays
// +05:30, while 19830 is 5:30:30 and becomes +05:31. A negative offset keeps its '-' even when it
// rounds to zero, and 86399 rounds up to +24:00.
TEST(FormatRfc3339Local, OffsetRoundsToTheMinuteHalfUp) {
  struct Case {
    int64_t offset;
    const char* suffix;
  };
  const Case cases[] = {
      {19800, "+05:30"}, {19829, "+05:30"}, {19830, "+05:31"}, {-19830, "-05:31"},
      {-19829, "-05:30"}, {29, "+00:00"},   {30, "+00:01"},    {-20, "-00:00"},
      {-18000, "-05:00"}, {86399, "+24:00"},
  };
  for (const Case& c : cases) {
    std::string text = format_rfc3339_local(1772352000, 0, c.offset);
    EXPECT_EQ(text.substr(text.size() - 6), c.suffix) << c.offset;
  }
}

// Accepted forms include bracketed names, offsets up to 24 hours, offset seconds, and transitions
// in M, J and plain-day forms with negative times. Refused forms include zone names, two-letter
// names, hour 25, minute 60, a lone start rule, month 13, J0, a trailing space or comma, and a
// fourth time field.
TEST(PosixTzRule, AcceptsRulesAndRefusesZoneNamesAndGarbage) {
  for (const char* ok : {"UTC0", "IST-5:30", "IST-5:30:30", "<+0530>-5:30", "XST5", "XXX-24",
                         "EST5EDT", "EST5EDT4", "EST5EDT,M3.2.0,M11.1.0",
                         "EST5EDT,M3.2.0/2,M11.1.0/2:00:00", "CET-1CEST,M3.5.0,M10.5.0/3",
                         "AAA+1BBB+2,J60,300", "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1"})
    EXPECT_TRUE(is_posix_tz_rule(ok)) << ok;
  for (const char* bad : {"", "UTC", "Invalid/Zone", "XX5", "XXX25", "XXX5:60", "EST5EDT,M3.2.0",
                          "EST5EDT,M13.1.0,M11.1.0", "EST5EDT,J0,J10", "<AB>5", "XST5 ",
                          "garbage", "IST-5:30:30:30", "EST5EDT,M3.2.0,M11.1.0,"})
    EXPECT_FALSE(is_posix_tz_rule(bad)) << bad;
}

namespace {

// A minimal version-1 zone file: no transitions, one local time type.
void write_fixed_zone(const std::filesystem::path& path, int32_t offset) {
  // The magic is followed by 16 zero bytes: a version byte of zero, meaning version 1, and 15
  // reserved bytes.
  std::string data = "TZif";
  data.append(16, '\0');
  auto be32 = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<char>(v >> shift));
  };
  // The six big-endian counts, in TZif order, are UT/local indicators, standard/wall indicators,
  // leap seconds, transitions, local time types and abbreviation bytes. Only the single type and
  // the 4 bytes of "TST" with its NUL are present.
  for (uint32_t count : {0u, 0u, 0u, 0u, 1u, 4u}) be32(count);
  // The type's UT offset is written as a 32-bit two's-complement value, so a negative offset such
  // as -3600 goes out as its bit pattern.
  be32(static_cast<uint32_t>(offset));
  data.push_back('\0');  // not daylight time
  data.push_back('\0');  // abbreviation index
  data.append("TST", 4);
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream is flushed and closed at the end of this statement, and its default mode
  // truncates. So a rewrite fully replaces the old file before the next lookup.
  std::ofstream(path, std::ios::binary) << data;
}

class ZoneFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test binaries running at the same time out of each other's directories.
    std::string name = "velloran-tz-";
    name += std::to_string(getpid());
    dir_ = std::filesystem::temp_directory_path() / name;
    write_fixed_zone(dir_ / "Test" / "Plus2", 7200);
    std::ofstream(dir_ / "NotAZone") << "plain text";
    // The system zone list names the Plus2 file and a second path that is never created.
    system_ = {(dir_ / "Test" / "Plus2").string(), (dir_ / "no-name").string()};
    // TZ is saved only when set, so TearDown can tell unset from empty.
    if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
  }
  void TearDown() override {
    if (saved_tz_) setenv("TZ", saved_tz_->c_str(), 1); else unsetenv("TZ");
    std::filesystem::remove_all(dir_);
  }
  // dir_ serves as the zone directory for name lookups, and the default second is
  // 2026-03-01T08:00:00Z.
  Result<int64_t> offset_under(const char* tz, int64_t sec = 1772352000) const {
    return zone_offset_at(sec, tz, dir_.c_str(), system_);
  }
  std::filesystem::path dir_;
  SystemZoneFiles system_;
  std::optional<std::string> saved_tz_;
};

}  // namespace

TEST_F(ZoneFiles, ZoneFileByNameOrPath) {
  const std::string plus2 = (dir_ / "Test" / "Plus2").string();
  std::string colon_plus2(1, ':');
  colon_plus2 += plus2;
  // A name under the zone directory and an absolute path both resolve, with or without a leading
  // colon.
  const std::string forms[] = {"Test/Plus2", ":Test/Plus2", plus2, colon_plus2};
  for (const std::string& tz : forms) {
    Result<int64_t> offset = offset_under(tz.c_str());
    ASSERT_TRUE(offset.ok()) << tz;
    EXPECT_EQ(offset.value(), 7200) << tz;
  }
  // A path does not depend on TZDIR.
  Result<int64_t> offset = zone_offset_at(1772352000, plus2.c_str(), "/nonexistent", system_);
  ASSERT_TRUE(offset.ok());
  EXPECT_EQ(offset.value(), 7200);
}

TEST_F(ZoneFiles, OffsetComesFromTzRule) {
  // POSIX rules count west as positive, so "IST-5:30" is 5.5 hours east (19800 seconds) and "XST5"
  // is 18000 seconds west.
  setenv("TZ", "IST-5:30", 1);
  Result<int64_t> offset = local_offset_at(1772352000);
  ASSERT_TRUE(offset.ok());
  EXPECT_EQ(*offset, 19800);
  setenv("TZ", "XST5", 1);  // a change between calls is seen
  offset = local_offset_at(1772352000);
  ASSERT_TRUE(offset.ok());
  EXPECT_EQ(*offset, -18000);
}

TEST_F(ZoneFiles, UnusableTzFallsBackToTheSystemZone) {
  // An unknown name, an empty value, a bare colon, an out-of-range rule, a non-TZif file and a
  // directory each fall back to the system zone, whose file gives 7200.
  for (const char* tz : {"No/Such_Zone", "", ":", "XXX25", "garbage", "NotAZone", "Test"}) {
    Result<int64_t> offset = offset_under(tz);
    ASSERT_TRUE(offset.ok()) << tz;
    EXPECT_EQ(*offset, 7200) << tz;
  }
  // TZ unset is the system zone too; a usable TZ does not consult it.
  Result<int64_t> offset = offset_under(nullptr);
  ASSERT_TRUE(offset.ok());
  EXPECT_EQ(*offset, 7200);
  offset = offset_under("UTC0");
  ASSERT_TRUE(offset.ok());
  EXPECT_EQ(*offset, 0);
}

TEST_F(ZoneFiles, ChangedZoneFileIsReadAgain) {
  // Lookups are not cached across a change of the file, so a rewrite to -3600 is seen at once.
  ASSERT_EQ(offset_under("Test/Plus2").value(), 7200);
  write_fixed_zone(dir_ / "Test" / "Plus2", -3600);
  ASSERT_EQ(offset_under("Test/Plus2").value(), -3600);
  // A file appearing where there was none replaces the rule reading.
  ASSERT_EQ(offset_under("AAA-4").value(), 14400);
  // As a rule, "AAA-4" is four hours east, 14400. Once a file of that name exists in the zone
  // directory it wins, and removing the file brings the rule back.
  write_fixed_zone(dir_ / "AAA-4", 600);
  ASSERT_EQ(offset_under("AAA-4").value(), 600);
  std::filesystem::remove(dir_ / "AAA-4");
  ASSERT_EQ(offset_under("AAA-4").value(), 14400);
}

TEST_F(ZoneFiles, OffsetOfAWholeDayIsNoLocalTime) {
  // "XXX-24" passes is_posix_tz_rule, yet an offset of a whole day or more is an error here rather
  // than a fallback to the system zone. 23:59:59 east, 86399, is the largest offset accepted.
  for (const char* tz : {"XXX-24", "XXX24", "XXX-24:00:01", "XXX+24:59:59"}) {
    Result<int64_t> offset = offset_under(tz);
    ASSERT_FALSE(offset.ok()) << tz;
    EXPECT_EQ(offset.error().message, "No such local time");
  }
  Result<int64_t> offset = offset_under("XXX-23:59:59");
  ASSERT_TRUE(offset.ok());
  EXPECT_EQ(*offset, 86399);
}

TEST_F(ZoneFiles, YearBeyondTheCalendarHasNoLocalTimeType) {
  // Even UTC0 gives this error for the extreme seconds, whose year the lookup cannot place in the
  // calendar.
  for (int64_t sec : {INT64_MAX, INT64_MIN}) {
    Result<int64_t> offset = offset_under("UTC0", sec);
    ASSERT_FALSE(offset.ok());
    EXPECT_EQ(offset.error().message, "unable to select local time type");
  }
}
