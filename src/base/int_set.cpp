/*
 * Keeps a set of 64-bit integers in a linear-probing table of raw values, where 0 marks a free
 * slot and is tracked by a flag instead. insert grows the table to keep it at most half full; when
 * a filter exists, values it has never seen are queued and placed in batches by place_pending. A
 * value the filter may have seen first flushes the queue, then probes the table.
 */
#include "base/int_set.h"

#include <algorithm>
#include <bit>

namespace velloran {

uint64_t IntSet::hash_of(uint64_t value) {
  unsigned __int128 m = static_cast<unsigned __int128>(value ^ 0xa0761d6478bd642full) *
                        0xe7037ed1a0b428dbull;
  return static_cast<uint64_t>(m) ^ static_cast<uint64_t>(m >> 64);
}

void IntSet::place_pending() {
  // Fetching every home slot first lets the cache misses of the whole batch overlap before any
  // probing starts.
  for (size_t k = 0; k < pending_count_; ++k) __builtin_prefetch(&table_[home_of(pending_hash_[k])]);
  size_t mask = table_.size() - 1;
  for (size_t k = 0; k < pending_count_; ++k) {
    size_t i = home_of(pending_hash_[k]);
    while (table_[i] != kFree) i = (i + 1) & mask;
    table_[i] = pending_[k];
  }
  pending_count_ = 0;
}

bool IntSet::insert(uint64_t value) {
  if (value == kFree) {
    if (holds_free_) return false;
    holds_free_ = true;
    ++size_;
    return true;
  }
  // size_ counts queued values too, so room for them is kept: a 16-slot table takes 8 values and
  // the 9th insertion doubles it to 32.
  if ((size_ + 1) * 2 > table_.size()) rehash(table_.empty() ? 16 : table_.size() * 2);
  uint64_t hash = hash_of(value);
  if (!filter_.maybe_seen(hash)) {
    filter_.remember(hash);
    pending_[pending_count_] = value;
    pending_hash_[pending_count_++] = hash;
    if (pending_count_ == kMaxPending) place_pending();
    ++size_;
    return true;
  }
  // The table scan below must see queued values, or a duplicate of one still queued would be
  // stored a second time.
  place_pending();
  size_t mask = table_.size() - 1;
  size_t i = home_of(hash);
  for (; table_[i] != kFree; i = (i + 1) & mask)
    if (table_[i] == value) return false;
  table_[i] = value;
  ++size_;
  return true;
}

void IntSet::reserve(uint64_t count) {
  count = std::min(count, kMaxReserved);
  // Keeps the table at most half full after count values: 1000 gives bit_ceil(2002) = 2048 slots.
  size_t want = std::max<size_t>(std::bit_ceil(static_cast<size_t>(count) * 2 + 2), 16);
  if (want > table_.size()) rehash(want);
  if (size_ == 0 && !filter_.in_use() && count >= kMinFiltered) filter_.size_for(count);
}

void IntSet::rehash(size_t slots) {
  place_pending();
  std::vector<uint64_t> old = std::move(table_);
  table_.assign(slots, kFree);
  size_t mask = slots - 1;
  for (uint64_t v : old) {
    if (v == kFree) continue;
    size_t i = home_of(hash_of(v));
    while (table_[i] != kFree) i = (i + 1) & mask;
    table_[i] = v;
  }
}

}  // namespace velloran
