/*
 * Checks that zone lookups from many threads at once give the offsets a single thread worked out
 * beforehand, and that no lookup ever alters the environment. Each form's expected offsets are
 * filled in first. Then TZ is set to an unusable name, a watcher thread spins on the environment,
 * and worker threads call zone_offset_at for the forms and local_offset_at for the process zone.
 * The atomic counters are read only after every thread is joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "governance/time_zone.h"

// Declared so the watcher can compare the environment array's own pointer, which a setenv that
// grows the array would change.
extern char** environ;

using namespace velloran::enterprise;
using velloran::Result;

namespace {

const std::filesystem::path kZoneInfo = "/usr/share/zoneinfo";

// Instants in both halves of the year and around a change of offset.
const int64_t kInstants[] = {1767225600, 1782864000, 1774746000, 1774745999, 1792371600,
                             1792371599, 4102444800, -1000000000};

struct Form {
  const char* tz;
  std::vector<Result<int64_t>> want;
};

// Puts the earlier TZ back on destruction, or unsets it if it was unset, so later tests see the
// environment as before.
class SavedTz {
 public:
  explicit SavedTz(const char* value) {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", value, 1);
  }
  ~SavedTz() {
    if (saved_) setenv("TZ", saved_->c_str(), 1); else unsetenv("TZ");
  }

 private:
  std::optional<std::string> saved_;
};

bool same(const Result<int64_t>& a, const Result<int64_t>& b) {
  if (a.ok() != b.ok()) return false;
  return a.ok() ? a.value() == b.value() : a.error().message == b.error().message;
}

}  // namespace

// Threads looking up different zones at once, one through TZ, all get the
// offsets a single thread gets, and none of them ever changes the
// environment as another thread sees it.
TEST(TimeZoneThreads, ConcurrentLookUpsAgreeAndLeaveTheEnvironmentAlone) {
  if (!std::filesystem::exists(kZoneInfo / "Australia/Sydney")) GTEST_SKIP() << "no zone database";
  // The name file does not exist, so the system zone can come only from the Sydney file.
  const SystemZoneFiles system{(kZoneInfo / "Australia/Sydney").string(), "/nonexistent/timezone"};
  std::vector<Form> forms = {{"Europe/Berlin", {}},
                             {"EST5EDT,M3.2.0,M11.1.0", {}},
                             {"Not/AZone", {}},  // the system zone
                             {"", {}},           // the system zone
                             {":/usr/share/zoneinfo/Asia/Kolkata", {}},
                             {"CET-1CEST", {}},  // rules borrowed from posixrules
                             {"XXX-24", {}}};    // no local time
  for (Form& f : forms) {
    const TimeZone zone = find_time_zone(f.tz, nullptr, system);
    for (int64_t sec : kInstants) f.want.push_back(zone.offset_at(sec));
  }
  // An unset TZ and "Not/AZone" must both give the system zone; 36000 seconds is Sydney's +10:00.
  ASSERT_TRUE(same(forms[2].want[1], find_time_zone(nullptr, nullptr, system).offset_at(kInstants[1])));
  ASSERT_EQ(forms[2].want[1].value(), 36000);  // Sydney in its winter

  SavedTz process_tz("Not/AZone");
  const Form& process_form = forms[2];
  char** const environ_before = environ;
  const char* const tz_before = std::getenv("TZ");

  std::atomic<bool> done{false};
  std::atomic<int> mismatches{0};
  std::atomic<long> env_changes{0};
  std::thread watcher([&] {
    while (!done.load()) {
      const char* tz = std::getenv("TZ");
      if (environ != environ_before || tz != tz_before || std::strcmp(tz, "Not/AZone") != 0)
        env_changes.fetch_add(1);
    }
  });
  std::vector<std::thread> workers;
  // With 7 forms: 14 workers, each form looked up by two of them, plus 2 for the process zone.
  for (size_t w = 0; w < 2 * forms.size() + 2; ++w) {
    workers.emplace_back([&, w] {
      for (int round = 0; round < 3000; ++round) {
        // Adding w staggers the threads, so they ask for different instants at the same moment.
        const size_t i = (w + static_cast<size_t>(round)) % std::size(kInstants);
        bool ok;
        if (w < 2 * forms.size()) {
          const Form& f = forms[w % forms.size()];
          ok = same(zone_offset_at(kInstants[i], f.tz, nullptr, system), f.want[i]);
        } else {
          ok = same(local_offset_at(kInstants[i], system), process_form.want[i]);
        }
        if (!ok) mismatches.fetch_add(1);
      }
    });
  }
  for (std::thread& t : workers) t.join();
  // Set only after all workers are joined, so the watcher covers the whole run.
  done = true;
  watcher.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(env_changes.load(), 0);
}
