// DrawnColumn: the values of one parent field in the rows of its entity, in
// row order, as foreign-key fields draw them.
//
// A child row reads one value at a random index, so the column is read all
// over: it is held as compactly as its values allow, to stay in the caches
// and to keep what a streaming run holds small.
//   Ints    every value an integer, and either none negative or none above
//           int64: one 64-bit word per value (8 bytes instead of 40).
//   Texts   every value a text: the texts back to back in one byte arena,
//           and the end offset of each in a 64-bit word.
//   Values  anything else (nulls, floats, booleans, mixed kinds, ...): the
//           values themselves.
// Every layout gives back exactly the value it was given, kind included.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.h"
#include "rng/seeded_rng.h"

namespace velloran::generator {

class DrawnColumn {
 public:
  enum class Layout : uint8_t { Empty, Ints, Texts, Values };

  // An empty column: no candidates.
  DrawnColumn() = default;
  // The column of `values`, in order, through a DrawnColumnBuilder.
  static DrawnColumn of(std::span<const JsonValue> values);

  Layout layout() const { return layout_; }
  uint64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The value at `i` < size(), as it was added.
  JsonValue at(uint64_t i) const;

  // The index a foreign-key draw takes: below32(size()), or below64(size())
  // when size() is above UINT32_MAX. Only for a column that is not empty.
  uint64_t draw_index(rng::SeededRng& rng) const {
    return size_ <= UINT32_MAX ? rng.below32(static_cast<uint32_t>(size_)) : rng.below64(size_);
  }
  // at(draw_index(rng)).
  JsonValue draw(rng::SeededRng& rng) const { return at(draw_index(rng)); }
  // The same value stored in `cell`; a text goes into the cell's own text
  // buffer when the cell holds a text.
  void draw_into(rng::SeededRng& rng, JsonValue& cell) const;

 private:
  friend class DrawnColumnBuilder;
  JsonValue int_at(uint64_t i) const {
    return negatives_ ? JsonValue::integer(static_cast<int64_t>(words_[i]))
                      : JsonValue::uint(words_[i]);
  }
  std::string_view text_at(uint64_t i) const {
    uint64_t begin = i == 0 ? 0 : words_[i - 1];
    return std::string_view(bytes_.data() + begin, words_[i] - begin);
  }

  Layout layout_ = Layout::Empty;
  // Ints: the words are int64 values, some negative (each read back as
  // JsonValue::integer); otherwise they are UInt values.
  bool negatives_ = false;
  uint64_t size_ = 0;
  std::vector<uint64_t> words_;  // Ints: the values; Texts: end offsets in bytes_
  std::string bytes_;            // Texts
  std::vector<JsonValue> values_;  // Values
};

// Adds values one by one, settling the layout by what arrives: the first
// value picks Ints, Texts or Values, and a value the layout cannot hold
// moves everything added so far to Values.
class DrawnColumnBuilder {
 public:
  // Room for `rows` values in the words the compact layouts use (and the
  // number of values a move to Values makes room for). False when that
  // room cannot be had.
  bool reserve(uint64_t rows);
  // False when a move to Values could not get room for the reserved
  // number of values (the value is then not added).
  bool add(const JsonValue& value) {
    if (column_.layout_ == DrawnColumn::Layout::Ints && value.kind() == JsonValue::Kind::UInt &&
        (!column_.negatives_ || value.as_uint() <= kInt64Max)) {
      column_.words_.push_back(value.as_uint());
      above_int64_ |= value.as_uint() > kInt64Max;
      ++column_.size_;
      return true;
    }
    return add_slow(value);
  }
  // The column; the builder is left empty.
  DrawnColumn finish();

 private:
  static constexpr uint64_t kInt64Max = uint64_t{INT64_MAX};
  bool add_slow(const JsonValue& value);
  // Whether the current layout takes `value`; adds it when it does.
  bool add_compact(const JsonValue& value);
  bool move_to_values();

  DrawnColumn column_;
  uint64_t planned_ = 0;      // values reserve() was asked for
  bool above_int64_ = false;  // Ints: a UInt above INT64_MAX was added
};

inline JsonValue DrawnColumn::at(uint64_t i) const {
  switch (layout_) {
    case Layout::Ints: return int_at(i);
    case Layout::Texts: return JsonValue::string(std::string(text_at(i)));
    default: return values_[i];
  }
}

inline void DrawnColumn::draw_into(rng::SeededRng& rng, JsonValue& cell) const {
  uint64_t i = draw_index(rng);
  switch (layout_) {
    case Layout::Ints: cell = int_at(i); return;
    case Layout::Texts:
      if (cell.kind() == JsonValue::Kind::String) {
        cell.as_string().assign(text_at(i));
      } else {
        cell = JsonValue::string(std::string(text_at(i)));
      }
      return;
    default: cell = values_[i]; return;
  }
}

}  // namespace velloran::generator
