// OpenAddressing<Slot>: the table under IdentitySet and WordSet, sets that
// may hold millions of keys and are asked up to 21 times per row.
//
// Slots live in one array (a power of two, at most half full), placed by
// linear probing from a home taken from the high half of the key's 64-bit
// hash. A table reserved for many keys also keeps a PresenceFilter (which
// reads the low half) that stays in cache while the table does not. A key
// the filter has never seen is certainly new: it is answered without
// touching the table, and its slot is queued and placed later with others,
// their home slots fetched together, so that their cache misses overlap
// instead of stalling one by one. Any other question first places the queue.
//
// A Slot is a small regular type with
//   bool vacant() const;    // true of a default-constructed Slot only
//   uint32_t home() const;  // the high half of its key's hash
// The set above the table computes the hash, says how a held slot is
// compared with the key asked for, and what a new key's slot keeps.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/presence_filter.h"

namespace velloran {

// A reservation for this many keys or more makes the filter: a smaller
// table stays in a core's cache by itself, and a filter would only add work.
inline constexpr uint64_t kMinFilteredKeys = uint64_t{1} << 15;
// Larger sets grow as needed rather than claim their memory up front.
inline constexpr uint64_t kMaxReservedKeys = uint64_t{1} << 22;

// One round of the multiply-and-fold mixing the sets hash their keys with.
inline uint64_t fold_hash(uint64_t a, uint64_t b) {
  unsigned __int128 m = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(m) ^ static_cast<uint64_t>(m >> 64);
}
inline constexpr uint64_t kHashSeed = 0xa0761d6478bd642full;
inline constexpr uint64_t kHashMultiplier = 0xe7037ed1a0b428dbull;

template <class Slot>
class OpenAddressing {
 public:
  // Holds the slot of a key whose hash is `hash`, unless a held slot is that
  // key's already (`same(held)`): then false. `probe` is the key's slot as
  // compared; `keep(probe)` gives the slot to hold, called only for a key
  // found new (a set that stores key bytes elsewhere stores them there).
  template <class Same, class Keep = std::identity>
  bool insert(uint64_t hash, const Slot& probe, Same same, Keep keep = {});

  uint64_t size() const { return size_; }

  // Sizes the table for `count` keys (at most kMaxReservedKeys) so that no
  // rehash happens before; from kMinFilteredKeys on, an empty table also
  // makes its filter (which must see every key).
  void reserve(uint64_t count);

 private:
  struct Pending {
    Slot slot;
    uint32_t home;
  };
  static constexpr size_t kMaxPending = 16;

  size_t mask() const { return table_.size() - 1; }
  size_t first_vacant_from(size_t i) const {
    while (!table_[i].vacant()) i = (i + 1) & mask();
    return i;
  }
  void place_pending();
  void rehash(size_t slots);

  std::vector<Slot> table_;  // size a power of two, at most half full
  uint64_t size_ = 0;        // slots in table_ and pending_
  PresenceFilter filter_;
  Pending pending_[kMaxPending];  // certainly new, not yet in table_
  size_t pending_count_ = 0;
};

template <class Slot>
template <class Same, class Keep>
bool OpenAddressing<Slot>::insert(uint64_t hash, const Slot& probe, Same same, Keep keep) {
  if ((size_ + 1) * 2 > table_.size()) rehash(table_.empty() ? 16 : table_.size() * 2);
  const auto home = static_cast<uint32_t>(hash >> 32);
  if (!filter_.maybe_seen(hash)) {
    filter_.remember(hash);
    pending_[pending_count_++] = Pending{keep(probe), home};
    if (pending_count_ == kMaxPending) place_pending();
    ++size_;
    return true;
  }
  // The filter already holds this hash (or there is none): only the table
  // can tell.
  place_pending();
  size_t i = home & mask();
  for (; !table_[i].vacant(); i = (i + 1) & mask())
    if (same(table_[i])) return false;
  table_[i] = keep(probe);
  ++size_;
  return true;
}

template <class Slot>
void OpenAddressing<Slot>::place_pending() {
  for (size_t k = 0; k < pending_count_; ++k) __builtin_prefetch(&table_[pending_[k].home & mask()]);
  for (size_t k = 0; k < pending_count_; ++k)
    table_[first_vacant_from(pending_[k].home & mask())] = pending_[k].slot;
  pending_count_ = 0;
}

template <class Slot>
void OpenAddressing<Slot>::reserve(uint64_t count) {
  count = std::min(count, kMaxReservedKeys);
  size_t want = std::max<size_t>(std::bit_ceil(static_cast<size_t>(count) * 2 + 2), 16);
  if (want > table_.size()) rehash(want);
  if (size_ == 0 && !filter_.in_use() && count >= kMinFilteredKeys) filter_.size_for(count);
}

template <class Slot>
void OpenAddressing<Slot>::rehash(size_t slots) {
  place_pending();
  std::vector<Slot> old = std::move(table_);
  table_.assign(slots, Slot{});
  for (const Slot& s : old)
    if (!s.vacant()) table_[first_vacant_from(s.home() & mask())] = s;
}

}  // namespace velloran
