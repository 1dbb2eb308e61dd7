/*
 * Keeps a CharSet's ranges sorted, disjoint and never adjacent: adding merges every range that
 * overlaps or touches the new one, complement walks the gaps, and contains uses a binary search.
 */
#include "pattern/char_set.h"

#include <algorithm>

namespace velloran::text {

// With ranges a–c and x–z, adding d–w merges all three into a–z.
void CharSet::add(char32_t lo, char32_t hi) {
  if (lo > hi) return;
  // The first range that could touch [lo, hi]: its end reaches lo - 1.
  auto first = std::lower_bound(ranges_.begin(), ranges_.end(), lo, [](const Range& r, char32_t v) {
    return r.second + 1 < v;
  });
  auto last = first;
  while (last != ranges_.end() && last->first <= hi + 1) {
    lo = std::min(lo, last->first);
    hi = std::max(hi, last->second);
    ++last;
  }
  if (first == last) {
    ranges_.insert(first, Range{lo, hi});
  } else {
    *first = Range{lo, hi};
    ranges_.erase(first + 1, last);
  }
}

void CharSet::add(const CharSet& other) {
  // Copying into an empty set skips the merges, since the other set's ranges already keep the same
  // rules.
  if (ranges_.empty()) {
    ranges_ = other.ranges_;
    return;
  }
  for (const Range& r : other.ranges_) add(r.first, r.second);
}

// A set holding only 0x41–0x5A gives 0–0x40 and 0x5B–0x10FFFF; an empty set gives all code points.
CharSet CharSet::complement() const {
  CharSet out;
  char32_t next = 0;
  for (const Range& r : ranges_) {
    if (next < r.first) out.ranges_.push_back({next, r.first - 1});
    next = r.second + 1;
  }
  if (next <= kMaxCodePoint) out.ranges_.push_back({next, kMaxCodePoint});
  return out;
}

bool CharSet::contains(char32_t c) const {
  // Finds the first range starting after c; only the range before it can contain c.
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), c,
                             [](char32_t v, const Range& r) { return v < r.first; });
  return it != ranges_.begin() && c <= (it - 1)->second;
}

}  // namespace velloran::text
