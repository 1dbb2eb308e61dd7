// IntSet: a set of 64-bit integers, such as the values already given to a
// unique integer field: what IdentitySet would answer for their identity
// keys, without making a key. Slots are the 8-byte values themselves
// (open addressing, linear probing, at most half full); a set reserved for
// many values keeps a PresenceFilter and queues the insertions it answers,
// as IdentitySet does, so that their cache misses overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/presence_filter.h"

namespace velloran {

class IntSet {
 public:
  // Adds `value`; false when it was already present.
  bool insert(uint64_t value);
  uint64_t size() const { return size_; }
  // Sizes the table for `count` values (at most kMaxReserved) so that no
  // rehash happens before; from kMinFiltered values on, an empty set also
  // makes its filter.
  void reserve(uint64_t count);
  static constexpr uint64_t kMinFiltered = uint64_t{1} << 15;
  static constexpr uint64_t kMaxReserved = uint64_t{1} << 22;

 private:
  // A free slot holds kFree; the value kFree itself is held aside.
  static constexpr uint64_t kFree = 0;
  static uint64_t hash_of(uint64_t value);
  size_t home_of(uint64_t hash) const { return (hash >> 32) & (table_.size() - 1); }
  void rehash(size_t slots);
  void place_pending();

  static constexpr size_t kMaxPending = 16;

  std::vector<uint64_t> table_;  // size a power of two
  uint64_t size_ = 0;            // values in table_, pending_ and holds_free_
  bool holds_free_ = false;
  PresenceFilter filter_;
  uint64_t pending_[kMaxPending];  // certainly new, not yet in table_
  uint64_t pending_hash_[kMaxPending];
  size_t pending_count_ = 0;
};

}  // namespace velloran
