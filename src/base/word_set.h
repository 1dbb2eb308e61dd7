// WordSet<N>: a set of values of N 64-bit words, such as the integers given
// to a unique integer field (IntSet) or the 128 bits of the uuids given to a
// unique uuid field (PairSet): what IdentitySet would answer for their
// identity keys, without making a key. Slots are the values themselves
// (open addressing, linear probing, at most half full); a set reserved for
// many values keeps a PresenceFilter and queues the insertions it answers,
// as IdentitySet does, so that their cache misses overlap.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/presence_filter.h"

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
  uint64_t size() const { return size_; }
  // Sizes the table for `count` values (at most kMaxReserved) so that no
  // rehash happens before; from kMinFiltered values on, an empty set also
  // makes its filter.
  void reserve(uint64_t count);
  static constexpr uint64_t kMinFiltered = uint64_t{1} << 15;
  static constexpr uint64_t kMaxReserved = uint64_t{1} << 22;

 private:
  // A free slot holds the all-zero value; that value itself is held aside.
  static bool is_free(const Value& v);
  static uint64_t hash_of(const Value& value);
  size_t home_of(uint64_t hash) const { return (hash >> 32) & (table_.size() - 1); }
  void rehash(size_t slots);
  void place_pending();

  static constexpr size_t kMaxPending = 16;

  std::vector<Value> table_;  // size a power of two
  uint64_t size_ = 0;         // values in table_, pending_ and holds_free_
  bool holds_free_ = false;
  PresenceFilter filter_;
  Value pending_[kMaxPending];  // certainly new, not yet in table_
  uint64_t pending_hash_[kMaxPending];
  size_t pending_count_ = 0;
};

using IntSet = WordSet<1>;
using PairSet = WordSet<2>;

extern template class WordSet<1>;
extern template class WordSet<2>;

}  // namespace velloran
