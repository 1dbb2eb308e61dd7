// Quality counts over caller-supplied rows of text values.
// "Quality" here judges rows from elsewhere by the markers they carry, with
// no schema; the evaluation of a generated world is generator/evaluation.h.
//
// A row is a set of (key, value) texts. Values are tested for three kinds of
// marker that degraded data carries: the missing-value marker "NULL" (the
// whole value, case-sensitive), the temporal marker "OFFSET" and the outlier
// markers "INVALID", "ANOMALY" and "FRAUD" (anywhere in the value). Keys are
// never examined. A row that holds the same keys with the same values as an
// earlier row is a duplicate, whatever the order of its items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/identity_set.h"

namespace velloran::quality {

struct Counts {
  uint64_t rows = 0;
  uint64_t missing = 0;     // values equal to "NULL"
  uint64_t temporal = 0;    // values holding "OFFSET"
  uint64_t outliers = 0;    // values holding any outlier marker (once per value)
  uint64_t duplicates = 0;  // rows equal to an earlier row
};

struct ValueMarkers {
  bool missing = false;
  bool temporal = false;
  bool outlier = false;
};

ValueMarkers classify_value(std::string_view value);

// 1.0 less the counted issues per row over five, never below 0; 1.0 for no
// rows. Not rounded.
double quality_score(const Counts& counts);

// Counts rows one at a time, so a caller can feed rows as it reads them and
// drop each one afterwards; only one copy of every distinct row is kept.
class RowAnalyzer {
 public:
  using Item = std::pair<std::string_view, std::string_view>;

  // Sizes the set of distinct rows for about `rows` rows (a hint only).
  void reserve(size_t rows) { seen_.reserve(rows); }

  // Adds one row given as its items in reading order. When a key appears
  // more than once the later item replaces the earlier one, as in a map.
  // Reorders and shortens `items`; the texts need only live for the call.
  void add_row(std::vector<Item>& items);

  const Counts& counts() const { return counts_; }

 private:
  Counts counts_;
  std::string identity_;  // reused buffer for the encoded row
  IdentitySet seen_;  // encoded rows met so far
};

// Sorts `items` by key and keeps only the last item read for each key.
void normalize_row(std::vector<RowAnalyzer::Item>& items);

// The identity of a normalized row: its items in key order, each text
// preceded by its length, so that distinct rows never share an encoding.
void encode_identity(const std::vector<RowAnalyzer::Item>& items, std::string& out);

}  // namespace velloran::quality
