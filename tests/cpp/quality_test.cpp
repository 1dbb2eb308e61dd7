/*
 * Checks the quality rules. classify_value marks one value text as missing, temporal or outlier.
 * quality_score turns a Counts into a score. RowAnalyzer takes rows one at a time through add_row
 * and adds up value markers and duplicate rows into counts(), which analyze reads once every row
 * of its list has been added in order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quality/row_analysis.h"

using namespace velloran::quality;
using Row = std::vector<RowAnalyzer::Item>;

// The cases expect "NULL" to mark a value as missing only when it is the whole text, while OFFSET
// and the outlier words are matched inside longer texts and in upper case only; "x_OFFSET_FRAUD"
// sets two markers at once.
TEST(ClassifyValue, MarkersAreCaseSensitiveAndIndependent) {
  struct Case {
    const char* value;
    bool missing, temporal, outlier;
  };
  const Case cases[] = {
      {"NULL", true, false, false},          {"null", false, false, false},
      {" NULL", false, false, false},        {"NULLS", false, false, false},
      {"", false, false, false},             {"x_OFFSET_FRAUD", false, true, true},
      {"OFFSET", false, true, false},        {"offset", false, false, false},
      {"INVALID ANOMALY FRAUD", false, false, true},
      {"an_ANOMALY", false, false, true},    {"fraud", false, false, false},
      {"INVALI", false, false, false},
  };
  for (const Case& c : cases) {
    ValueMarkers m = classify_value(c.value);
    EXPECT_EQ(m.missing, c.missing) << c.value;
    EXPECT_EQ(m.temporal, c.temporal) << c.value;
    EXPECT_EQ(m.outlier, c.outlier) << c.value;
  }
}

TEST(QualityScore, IssuesPerRowOverFiveClampedAtZero) {
  EXPECT_EQ(quality_score(Counts{}), 1.0);
  // With rows as the first field, one issue in two rows takes 1/2/5 = 0.1 off 1.0, giving 0.9; ten
  // issues over ten rows take 0.2, giving 0.8; six issues in one row would go below zero and are
  // held at 0.0.
  EXPECT_DOUBLE_EQ(quality_score(Counts{2, 0, 0, 0, 1}), 0.9);
  EXPECT_DOUBLE_EQ(quality_score(Counts{10, 3, 4, 2, 1}), 0.8);
  EXPECT_EQ(quality_score(Counts{1, 5, 0, 0, 0}), 0.0);
  EXPECT_EQ(quality_score(Counts{1, 6, 0, 0, 0}), 0.0);
  EXPECT_EQ(quality_score(Counts{3, 0, 0, 0, 0}), 1.0);
}

namespace {
Counts analyze(std::vector<Row> rows) {
  RowAnalyzer a;
  for (Row& r : rows) a.add_row(r);
  return a.counts();
}
}  // namespace

// Only values are classified, so the keys "NULL" and "OFFSET" add nothing: missing is 2 (a and c)
// and temporal is 1. Outliers is 2, and "INVALIDANOMALY" counts once though it holds two words.
TEST(RowAnalyzer, CountsMarkersPerValueAndNeverInKeys) {
  Counts c = analyze({
      {{"a", "NULL"}, {"b", "x_OFFSET_FRAUD"}, {"NULL", "ok"}},
      {{"OFFSET", "INVALIDANOMALY"}, {"c", "NULL"}},
  });
  EXPECT_EQ(c.rows, 2u);
  EXPECT_EQ(c.missing, 2u);
  EXPECT_EQ(c.temporal, 1u);
  EXPECT_EQ(c.outliers, 2u);
  EXPECT_EQ(c.duplicates, 0u);
}

// A row's identity ignores the order of its items but keeps each text's exact bytes and length, so
// NUL bytes and shifted key, value or item boundaries keep rows apart; each row after the first
// equal one adds one duplicate, so three equal rows give 2.
TEST(RowAnalyzer, DuplicatesIgnoreItemOrderButNotContent) {
  struct Case {
    const char* what;
    std::vector<Row> rows;
    uint64_t duplicates;
  };
  const Case cases[] = {
      {"empty rows", {{}, {}}, 1},
      {"same items, other order", {{{"a", "1"}, {"b", "2"}}, {{"b", "2"}, {"a", "1"}}}, 1},
      {"extra empty value", {{{"a", "1"}}, {{"a", "1"}, {"b", ""}}}, 0},
      {"three times", {{{"a", "1"}}, {{"a", "1"}}, {{"a", "1"}}}, 2},
      {"key and value swapped", {{{"a", "b"}}, {{"b", "a"}}}, 0},
      // A separator-joined identity would make both rows "a\0b\0c".
      {"NUL inside texts", {{{std::string_view("a\0b", 3), "c"}}, {{"a", std::string_view("b\0c", 3)}}}, 0},
      {"boundary between key and value", {{{"ab", "c"}}, {{"a", "bc"}}}, 0},
      {"boundary between items", {{{"a", "b"}, {"c", "d"}}, {{"a", "bcd"}}}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(analyze(c.rows).duplicates, c.duplicates) << c.what;
}

// The later "a" replaces "NULL", so no value is missing and the first row equals the second.
TEST(RowAnalyzer, RepeatedKeyKeepsTheValueReadLast) {
  // Only str subclasses with their own equality produce this; the row then
  // behaves like a map in which the later item replaced the earlier one.
  Counts c = analyze({
      {{"a", "NULL"}, {"b", "1"}, {"a", "x"}},
      {{"b", "1"}, {"a", "x"}},
  });
  EXPECT_EQ(c.missing, 0u);
  EXPECT_EQ(c.duplicates, 1u);
}

// Texts of 300 bytes must still keep one letter more apart: two equal rows and one longer row give
// exactly one duplicate.
TEST(RowAnalyzer, LongTextsNeedMultiByteLengths) {
  std::string long_value(300, 'v');
  Counts c = analyze({
      {{"k", long_value}},
      {{"k", long_value}},
      {{"k", long_value + "w"}},
  });
  EXPECT_EQ(c.duplicates, 1u);
}
