/*
 * Builds a DrawnColumn from JSON values in one of three layouts: Ints holds integers as 64-bit
 * words, Texts holds strings end to end in one byte buffer with each end offset as a word, and
 * Values holds the JsonValues themselves. The first value picks the layout, add_compact appends
 * while later values fit it, and move_to_values converts everything held into Values when one does
 * not. add_slow returns false only when move_to_values cannot reserve room.
 */
#include "generator/drawn_column.h"

#include <algorithm>

#include "base/try_reserve.h"

namespace velloran::generator {

DrawnColumn DrawnColumn::of(std::span<const JsonValue> values) {
  DrawnColumnBuilder builder;
  for (const JsonValue& value : values) builder.add(value);
  return builder.finish();
}

bool DrawnColumnBuilder::reserve(uint64_t rows) {
  planned_ = rows;
  // planned_ is kept so that a later move to Values reserves room for the whole column at once.
  return try_reserve(column_.words_, rows);
}

bool DrawnColumnBuilder::add_slow(const JsonValue& value) {
  using Kind = JsonValue::Kind;
  if (column_.layout_ == DrawnColumn::Layout::Empty) {
    // The first value settles the layout; a non-negative Int (which
    // JsonValue::integer never makes) would not read back as itself.
    if (value.kind() == Kind::UInt || (value.kind() == Kind::Int && value.as_int() < 0)) {
      column_.layout_ = DrawnColumn::Layout::Ints;
    } else if (value.kind() == Kind::String) {
      column_.layout_ = DrawnColumn::Layout::Texts;
    } else if (!move_to_values()) {
      return false;
    }
  }
  if (add_compact(value)) return true;
  if (column_.layout_ != DrawnColumn::Layout::Values && !move_to_values()) return false;
  column_.values_.push_back(value);
  ++column_.size_;
  return true;
}

bool DrawnColumnBuilder::add_compact(const JsonValue& value) {
  using Kind = JsonValue::Kind;
  switch (column_.layout_) {
    case DrawnColumn::Layout::Ints:
      if (value.kind() == Kind::UInt) {
        // A word cannot tell a negative from an unsigned value above kInt64Max, so a column never
        // holds both: UInt 2^63 after -1 moves the column to Values.
        if (column_.negatives_ && value.as_uint() > kInt64Max) return false;
        above_int64_ |= value.as_uint() > kInt64Max;
      } else if (value.kind() == Kind::Int) {
        if (value.as_int() >= 0 || above_int64_) return false;
        column_.negatives_ = true;
      } else {
        return false;
      }
      column_.words_.push_back(value.kind() == Kind::UInt ? value.as_uint()
                                                          : static_cast<uint64_t>(value.as_int()));
      break;
    case DrawnColumn::Layout::Texts:
      if (value.kind() != Kind::String) return false;
      column_.bytes_.append(value.as_string());
      // Each word is the end offset of its string, so string i spans from word i-1 (or 0) to word
      // i.
      column_.words_.push_back(column_.bytes_.size());
      break;
    default: return false;
  }
  ++column_.size_;
  return true;
}

bool DrawnColumnBuilder::move_to_values() {
  std::vector<JsonValue> values;
  // Reserving at least planned_ lets the remaining rows append without regrowth; size_ + 1 leaves
  // room for the value that forced the move.
  if (!try_reserve(values, std::max(planned_, column_.size_ + 1))) return false;
  for (uint64_t i = 0; i < column_.size_; ++i) values.push_back(column_.at(i));
  column_.values_ = std::move(values);
  column_.words_ = {};
  column_.bytes_ = {};
  column_.negatives_ = false;
  column_.layout_ = DrawnColumn::Layout::Values;
  return true;
}

DrawnColumn DrawnColumnBuilder::finish() {
  DrawnColumn column = std::move(column_);
  // Leaves the builder empty and ready for another column.
  column_ = DrawnColumn();
  planned_ = 0;
  above_int64_ = false;
  if (column.size_ == 0) return DrawnColumn();  // lets go of what was reserved
  // The arena grew by doubling; a reservation not used up is let go too.
  column.words_.shrink_to_fit();
  column.bytes_.shrink_to_fit();
  column.values_.shrink_to_fit();
  return column;
}

}  // namespace velloran::generator
