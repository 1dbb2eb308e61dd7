/*
 * Each row is first normalized, which means it is sorted by key with only the last item kept for
 * each key. Then every value is tallied for markers, and the row is encoded as a length-prefixed
 * identity string. That string is checked against the set of rows seen so far to count duplicates.
 * Normalizing must come before encoding, so that rows whose items differ only in order get the
 * same identity.
 */
#include "quality/row_analysis.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace velloran::quality {

ValueMarkers classify_value(std::string_view value) {
  ValueMarkers m;
  m.missing = value == "NULL";
  m.temporal = value.find("OFFSET") != std::string_view::npos;
  // A value holding several outlier markers still adds one, since the result is a single flag.
  m.outlier = value.find("INVALID") != std::string_view::npos ||
              value.find("ANOMALY") != std::string_view::npos ||
              value.find("FRAUD") != std::string_view::npos;
  return m;
}

double quality_score(const Counts& c) {
  if (c.rows == 0) return 1.0;
  uint64_t issues = c.missing + c.temporal + c.outliers + c.duplicates;
  // For example, 4 rows with 6 issues give 6 / 20 = 0.3 and a score of 0.7. More than five issues
  // per row clamps the score to 0.
  double ratio = static_cast<double>(issues) / (static_cast<double>(c.rows) * 5.0);
  return 1.0 - std::min(ratio, 1.0);
}

void normalize_row(std::vector<RowAnalyzer::Item>& items) {
  // Stable, so that among equal keys the item read last stays last. Rows
  // are mostly short, where an insertion sort beats stable_sort's buffer.
  auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (items.size() <= 32) {
    for (size_t i = 1; i < items.size(); ++i)
      for (size_t j = i; j > 0 && by_key(items[j], items[j - 1]); --j) std::swap(items[j], items[j - 1]);
  } else {
    std::stable_sort(items.begin(), items.end(), by_key);
  }
  size_t kept = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    // The sort is stable, so the last of a run of equal keys is the item read last. For example,
    // keys a, a, b keep the second a.
    bool superseded = i + 1 < items.size() && items[i + 1].first == items[i].first;
    if (!superseded) items[kept++] = items[i];
  }
  items.resize(kept);
}

namespace {
void append_length(std::string& out, size_t n) {
  // Variable-length: seven bits per byte, high bit set on all but the last.
  while (n >= 0x80) {
    // For example, a length of 300 is written as the bytes 0xAC then 0x02.
    out.push_back(static_cast<char>((n & 0x7F) | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}
}  // namespace

void encode_identity(const std::vector<RowAnalyzer::Item>& items, std::string& out) {
  out.clear();
  for (const auto& [key, value] : items) {
    append_length(out, key.size());
    out.append(key);
    append_length(out, value.size());
    out.append(value);
  }
}

void RowAnalyzer::add_row(std::vector<Item>& items) {
  normalize_row(items);
  ++counts_.rows;
  for (const auto& item : items) {
    ValueMarkers m = classify_value(item.second);
    counts_.missing += m.missing;
    counts_.temporal += m.temporal;
    counts_.outliers += m.outlier;
  }
  encode_identity(items, identity_);
  // A row whose identity is already in the set counts as a duplicate.
  if (!seen_.insert(identity_)) ++counts_.duplicates;
}

}  // namespace velloran::quality
