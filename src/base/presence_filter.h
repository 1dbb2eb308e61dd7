// PresenceFilter: a small summary of the hashes a set has held, for sets
// whose table is larger than a core's cache. Each hash sets two bits of one
// 64-bit word (about 16 bits per key). A hash the filter has never been
// told of is certainly new; a hash it may have been told of needs the
// table to decide. Bits are only ever set, so it never answers wrongly.
//
// The filter reads the low half of a 64-bit hash; the sets index their
// tables with the high half.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace velloran {

class PresenceFilter {
 public:
  // Makes the filter for `count` keys to come, kept within a core's cache:
  // with more keys than that serves well it answers "maybe" more often.
  // Only for a set that holds nothing yet (the filter must see every key).
  void size_for(uint64_t count) {
    constexpr uint64_t kMaxWords = uint64_t{1} << 18;  // 2 MiB
    words_.assign(std::min(std::bit_ceil(std::max<uint64_t>(count / 4, 1)), kMaxWords), 0);
  }
  bool in_use() const { return !words_.empty(); }

  // Whether `hash` may have been remembered; without a filter, always.
  bool maybe_seen(uint64_t hash) const {
    if (words_.empty()) return true;
    uint64_t bits = bits_of(hash);
    return (words_[hash & (words_.size() - 1)] & bits) == bits;
  }
  void remember(uint64_t hash) {
    if (!words_.empty()) words_[hash & (words_.size() - 1)] |= bits_of(hash);
  }

 private:
  static uint64_t bits_of(uint64_t hash) {
    return (uint64_t{1} << (hash >> 20 & 63)) | (uint64_t{1} << (hash >> 26 & 63));
  }
  std::vector<uint64_t> words_;  // empty, or a power of two of words
};

}  // namespace velloran
