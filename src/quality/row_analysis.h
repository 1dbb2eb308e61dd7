// Quality counts over caller-supplied rows of text values.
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

// Distinct byte strings, stored back to back in large blocks and found
// through an open-addressing table of (hash, text) slots, so that a set of a
// million short rows costs little beyond the bytes themselves and a look-up
// seldom touches more than one slot.
class DistinctTexts {
 public:
  DistinctTexts() = default;
  DistinctTexts(const DistinctTexts&) = delete;
  DistinctTexts& operator=(const DistinctTexts&) = delete;

  // Sizes the table for about `count` texts (a hint only).
  void reserve(size_t count);
  // True when `text` was not held before (it is then kept).
  bool insert(std::string_view text);
  size_t size() const { return size_; }

 private:
  struct Slot {
    uint64_t hash = 0;
    const char* data = nullptr;  // null: empty slot
    size_t size = 0;
  };

  std::string_view store(std::string_view text);
  void grow(size_t capacity);
  // The slot holding `text`, or the empty slot where it belongs.
  Slot& find_slot(std::vector<Slot>& slots, uint64_t hash, std::string_view text);

  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t block_used_ = 0;
  size_t block_size_ = 0;
  std::vector<Slot> slots_;  // power-of-two size, at most half full
  size_t size_ = 0;
};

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
  DistinctTexts seen_;
};

// Sorts `items` by key and keeps only the last item read for each key.
void normalize_row(std::vector<RowAnalyzer::Item>& items);

// The identity of a normalized row: its items in key order, each text
// preceded by its length, so that distinct rows never share an encoding.
void encode_identity(const std::vector<RowAnalyzer::Item>& items, std::string& out);

}  // namespace velloran::quality
