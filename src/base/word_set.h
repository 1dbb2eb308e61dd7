// WordSet<N>: a set of values of N 64-bit words, such as the integers given
// to a unique integer field (IntSet) or the 128 bits of the uuids given to a
// unique uuid field (PairSet): what IdentitySet would answer for their
// identity keys, without making a key. Slots are the values themselves, in
// an OpenAddressing table (base/open_addressing.h); the all-zero value
// marks a vacant slot, so that value itself is held aside.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/open_addressing.h"

namespace velloran {

template <size_t N>
class WordSet {
 public:
  using Value = std::array<uint64_t, N>;

  // Adds `value`; false when it was already present.
  bool insert(const Value& value);
  bool insert(uint64_t value)
    requires(N == 1)
  {
    return insert(Value{value});
  }
  uint64_t size() const { return table_.size() + holds_zero_; }
  // Sizes the table for `count` values (see OpenAddressing::reserve).
  void reserve(uint64_t count) { table_.reserve(count); }

 private:
  static uint64_t hash_of(const Value& value);
  // Word by word: std::array's == calls memcmp, which costs more than the
  // whole probe of a one-word value.
  static bool same(const Value& a, const Value& b) {
    for (size_t i = 0; i < N; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  struct Slot {
    Value words{};
    bool vacant() const { return same(words, Value{}); }
    uint32_t home() const { return static_cast<uint32_t>(hash_of(words) >> 32); }
  };

  OpenAddressing<Slot> table_;
  bool holds_zero_ = false;
};

using IntSet = WordSet<1>;
using PairSet = WordSet<2>;

extern template class WordSet<1>;
extern template class WordSet<2>;

}  // namespace velloran
