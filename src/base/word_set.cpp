#include "base/word_set.h"

#include <algorithm>
#include <bit>

namespace velloran {

template <size_t N>
bool WordSet<N>::is_free(const Value& v) {
  for (uint64_t w : v)
    if (w != 0) return false;
  return true;
}

template <size_t N>
uint64_t WordSet<N>::hash_of(const Value& value) {
  uint64_t h = 0xa0761d6478bd642full;
  for (uint64_t w : value) {
    unsigned __int128 m = static_cast<unsigned __int128>(h ^ w) * 0xe7037ed1a0b428dbull;
    h = static_cast<uint64_t>(m) ^ static_cast<uint64_t>(m >> 64);
  }
  return h;
}

template <size_t N>
void WordSet<N>::place_pending() {
  for (size_t k = 0; k < pending_count_; ++k) __builtin_prefetch(&table_[home_of(pending_hash_[k])]);
  size_t mask = table_.size() - 1;
  for (size_t k = 0; k < pending_count_; ++k) {
    size_t i = home_of(pending_hash_[k]);
    while (!is_free(table_[i])) i = (i + 1) & mask;
    table_[i] = pending_[k];
  }
  pending_count_ = 0;
}

template <size_t N>
bool WordSet<N>::insert(const Value& value) {
  if (is_free(value)) {
    if (holds_free_) return false;
    holds_free_ = true;
    ++size_;
    return true;
  }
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
  place_pending();
  size_t mask = table_.size() - 1;
  size_t i = home_of(hash);
  for (; !is_free(table_[i]); i = (i + 1) & mask)
    if (table_[i] == value) return false;
  table_[i] = value;
  ++size_;
  return true;
}

template <size_t N>
void WordSet<N>::reserve(uint64_t count) {
  count = std::min(count, kMaxReserved);
  size_t want = std::max<size_t>(std::bit_ceil(static_cast<size_t>(count) * 2 + 2), 16);
  if (want > table_.size()) rehash(want);
  if (size_ == 0 && !filter_.in_use() && count >= kMinFiltered) filter_.size_for(count);
}

template <size_t N>
void WordSet<N>::rehash(size_t slots) {
  place_pending();
  std::vector<Value> old = std::move(table_);
  table_.assign(slots, Value{});
  size_t mask = slots - 1;
  for (const Value& v : old) {
    if (is_free(v)) continue;
    size_t i = home_of(hash_of(v));
    while (!is_free(table_[i])) i = (i + 1) & mask;
    table_[i] = v;
  }
}

template class WordSet<1>;
template class WordSet<2>;

}  // namespace velloran
