// The zone file reader and the TZ rule reader on arbitrary bytes: the first
// byte chooses which; every instant then gives an offset or one of the two
// errors a zone can give, never a crash or undefined behaviour.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "governance/posix_tz.h"
#include "governance/time_zone.h"
#include "governance/tzif.h"

using namespace velloran::enterprise;

namespace {

const int64_t kInstants[] = {INT64_MIN, -67768040609740800, -2208988800, -1, 0, 1772352000,
                             2147483648, 4102444800, 67767976233316800, INT64_MAX};

void check(const TimeZone& zone) {
  for (int64_t sec : kInstants) {
    velloran::Result<int64_t> r = zone.offset_at(sec);
    if (r.ok()) {
      if (r.value() <= -86400 || r.value() >= 86400) std::abort();
    } else if (r.error().message != "unable to select local time type" &&
               r.error().message != "No such local time") {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    std::optional<TzifData> file = parse_tzif(rest);
    if (!file) return 0;
    std::optional<PosixTz> footer;
    if (!file->footer.empty()) {
      ParsedPosixTz parsed = parse_posix_tz(file->footer);
      if (parsed.wants_default_rules) use_us_rules(parsed.tz);
      footer = parsed.tz;
    }
    check(TimeZone::from_file(std::move(*file), footer));
  } else {
    (void)is_posix_tz_rule(rest);
    ParsedPosixTz parsed = parse_posix_tz(rest);
    check(TimeZone::from_rule(parsed.tz));
    if (parsed.wants_default_rules) {
      use_us_rules(parsed.tz);
      check(TimeZone::from_rule(parsed.tz));
    }
  }
  return 0;
}
