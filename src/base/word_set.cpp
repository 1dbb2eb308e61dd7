/*
 * Hashes each value word by word and inserts it into the OpenAddressing table; the all-zero value
 * is kept in a flag, because a zero slot means vacant.
 */
#include "base/word_set.h"

namespace velloran {

template <size_t N>
uint64_t WordSet<N>::hash_of(const Value& value) {
  uint64_t h = kHashSeed;
  for (uint64_t w : value) h = fold_hash(h ^ w, kHashMultiplier);
  return h;
}

template <size_t N>
bool WordSet<N>::insert(const Value& value) {
  if (same(value, Value{})) {
    if (holds_zero_) return false;
    holds_zero_ = true;
    return true;
  }
  return table_.insert(hash_of(value), Slot{value},
                       [&value](const Slot& held) { return same(held.words, value); });
}

template class WordSet<1>;
template class WordSet<2>;

}  // namespace velloran
