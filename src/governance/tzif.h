// Zone files (TZif, versions 1 to 4), read as the C library of our platform
// (glibc) reads them: the same files are accepted and refused, so a TZ value
// that names a damaged zone file falls back as it always has.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::enterprise {

struct LocalTimeType {
  int32_t utc_offset = 0;  // seconds east of UTC
  bool daylight = false;
  bool standard_time = false;  // transition times given in standard time
  bool universal_time = false;  // transition times given in UTC
};

struct LeapSecond {
  int64_t transition = 0;
  int32_t correction = 0;
};

struct TzifData {
  std::vector<int64_t> transitions;  // ascending in every file zic writes
  std::vector<uint8_t> type_of;      // the type in effect from each transition
  std::vector<LocalTimeType> types;
  std::vector<LeapSecond> leaps;
  // The rule text for instants after the last transition (version 2 and
  // later); empty when the file has none.
  std::string footer;
  // The offset of the latest standard-time type transitioned to (of the
  // only type without transitions; 0 when all are daylight time): the
  // "posixrules" file's standard-time transitions are shifted by it.
  int64_t last_standard_offset = 0;
};

// The zone in `bytes`, the whole content of a regular file; nothing when
// the C library would refuse it. The 64-bit data of a version 2+ file is
// read, its 32-bit block only skipped.
std::optional<TzifData> parse_tzif(std::string_view bytes);

}  // namespace velloran::enterprise
