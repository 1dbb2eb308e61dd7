// The numbers that, with the vocabularies (generator/text_values.h) and the
// order of each value's draws, define the rows of a seed. Each is part of
// the row contract (tests/data/row_fingerprints.txt): changing one changes
// rows.
#pragma once

#include <cstdint>

namespace velloran::generator {

// A nullable field's cell is null, and no value is drawn, when
// SeededRng::chance(kNullChance) holds: one such draw per nullable field
// and row, before anything else of that cell.
inline constexpr double kNullChance = 0.05;

// A unique field's value found already given is drawn again up to this
// many times; if the last draw is still taken, it is rewritten instead.
inline constexpr int kUniqueRetries = 20;

// An Int field without a Range draws below64(kDefaultIntValues): 0 to
// 1,000,000.
inline constexpr uint64_t kDefaultIntValues = 1000001;
// A Float field without a Range lies between 0 and this.
inline constexpr double kDefaultFloatMax = 10000.0;

// A date-time falls on one of kDateTimeDays days from kDateTimeFirstDay
// (2015-01-01, in days from 1970-01-01), below64(kDateTimeDays), at one of
// the day's seconds, below64(kSecondsPerDay).
inline constexpr int64_t kDateTimeFirstDay = 16436;
inline constexpr uint64_t kDateTimeDays = 3650;
inline constexpr uint64_t kSecondsPerDay = 86400;

// A phone number "+1-AAA-BBB-CCCC": AAA and BBB are each
// kPhoneGroupLow + below32(kPhoneGroupValues), 200 to 998; CCCC is
// below32(kPhoneLineValues), 0000 to 9998.
inline constexpr uint32_t kPhoneGroupLow = 200;
inline constexpr uint32_t kPhoneGroupValues = 799;
inline constexpr uint32_t kPhoneLineValues = 9999;

// An address "N word St, city" has the house number
// N = kHouseNumberLow + below32(kHouseNumberValues), 100 to 9998.
inline constexpr uint32_t kHouseNumberLow = 100;
inline constexpr uint32_t kHouseNumberValues = 9899;

// A postal code is below32(kPostalCodes), written with five digits.
inline constexpr uint32_t kPostalCodes = 99999;

// A Words text holds 1 + below32(kMaxWords) words.
inline constexpr uint32_t kMaxWords = 3;

// A Json value's priority is 1 + below32(kJsonPriorities).
inline constexpr uint32_t kJsonPriorities = 5;

// A text that fails its Pattern is replaced by fresh texts of lower-case
// letters until one matches, at most kPatternFreshTexts of them (the last
// stays either way). Each has kFreshTextMinLength + below32(kFreshTextLengths)
// letters, 4 to 9.
inline constexpr int kPatternFreshTexts = 10;
inline constexpr uint32_t kFreshTextMinLength = 4;
inline constexpr uint32_t kFreshTextLengths = 6;

}  // namespace velloran::generator
