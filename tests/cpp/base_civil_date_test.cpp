#include <gtest/gtest.h>

#include "base/civil_date.h"

// Around the epoch, leap days of the 400- and 4-year rules, the first day of
// the era the algorithm counts from, and years before it.
TEST(CivilDate, FromDayCounts) {
  struct Case {
    int64_t days;
    int64_t year;
    int month;
    int day;
  };
  const Case cases[] = {
      {0, 1970, 1, 1},        {-1, 1969, 12, 31},     {59, 1970, 3, 1},
      {11016, 2000, 2, 29},   {11017, 2000, 3, 1},    {-25508, 1900, 3, 1},
      {-25509, 1900, 2, 28},  {16436, 2015, 1, 1},    {20088, 2024, 12, 31},
      {-719468, 0, 3, 1},     {-719469, 0, 2, 29},    {-719529, -1, 12, 31},
  };
  for (const Case& c : cases) {
    velloran::CivilDate d = velloran::civil_from_days(c.days);
    EXPECT_EQ(d.year, c.year) << c.days;
    EXPECT_EQ(d.month, c.month) << c.days;
    EXPECT_EQ(d.day, c.day) << c.days;
  }
}

TEST(CivilDate, FloorDivision) {
  EXPECT_EQ(velloran::floor_div(7, 2), 3);
  EXPECT_EQ(velloran::floor_div(-7, 2), -4);
  EXPECT_EQ(velloran::floor_div(-8, 2), -4);
  EXPECT_EQ(velloran::floor_div(7, -2), -4);
  EXPECT_EQ(velloran::floor_div(-86401, 86400), -2);
}
