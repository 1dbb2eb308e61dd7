/*
 * Draws a UTC date-time as a day index and a second of that day, copying the date from a table of
 * every possible date built on first use and writing hours, minutes and seconds as two digits
 * each. The offset written is always +00:00.
 */
#include "generator/date_values.h"

#include <array>
#include <cstring>

#include "base/civil_date.h"
#include "generator/row_constants.h"

namespace velloran::generator {

namespace {

void put_two_digits(char* at, uint64_t v) {
  at[0] = static_cast<char>('0' + v / 10);
  at[1] = static_cast<char>('0' + v % 10);
}

using DateText = std::array<char, 10>;  // "YYYY-MM-DD"

// The date of each day a date-time can fall on, made once per process.
const std::array<DateText, kDateTimeDays>& date_texts() {
  static const auto texts = [] {
    std::array<DateText, kDateTimeDays> made;
    for (uint64_t d = 0; d < kDateTimeDays; ++d) {
      const CivilDate date = civil_from_days(kDateTimeFirstDay + static_cast<int64_t>(d));
      char* at = made[d].data();
      // The year goes in as its hundreds and its last two digits: 2015 as "20" then "15".
      put_two_digits(at, static_cast<uint64_t>(date.year) / 100);
      put_two_digits(at + 2, static_cast<uint64_t>(date.year) % 100);
      at[4] = '-';
      put_two_digits(at + 5, static_cast<uint64_t>(date.month));
      at[7] = '-';
      put_two_digits(at + 8, static_cast<uint64_t>(date.day));
    }
    return made;
  }();
  return texts;
}

}  // namespace

void draw_date_time(rng::SeededRng& rng, std::string& text) {
  uint64_t days = rng.below64(kDateTimeDays);
  uint64_t seconds = rng.below64(kSecondsPerDay);
  char out[] = "YYYY-MM-DDTHH:MM:SS+00:00";
  // The 10 date characters overwrite the template's placeholder; the 'T' and the offset stay as
  // written.
  std::memcpy(out, date_texts()[days].data(), sizeof(DateText));
  put_two_digits(out + 11, seconds / 3600);
  put_two_digits(out + 14, seconds / 60 % 60);
  put_two_digits(out + 17, seconds % 60);
  // sizeof out counts the terminating null, so one is subtracted to keep the 25 characters.
  text.assign(out, sizeof out - 1);
}

}  // namespace velloran::generator
