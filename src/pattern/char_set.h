// A set of Unicode code points kept as sorted, disjoint ranges: what one
// character class of a pattern stands for.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace velloran::text {

inline constexpr char32_t kMaxCodePoint = 0x10FFFF;

class CharSet {
 public:
  using Range = std::pair<char32_t, char32_t>;  // both ends included

  CharSet() = default;
  static CharSet of(char32_t lo, char32_t hi) {
    CharSet s;
    s.add(lo, hi);
    return s;
  }

  // Adding keeps the ranges sorted and merges those that touch.
  void add(char32_t lo, char32_t hi);
  void add(char32_t c) { add(c, c); }
  void add(const CharSet& other);
  // Every code point up to kMaxCodePoint not in the set.
  CharSet complement() const;

  bool contains(char32_t c) const;
  bool empty() const { return ranges_.empty(); }
  const std::vector<Range>& ranges() const { return ranges_; }
  friend bool operator==(const CharSet&, const CharSet&) = default;

 private:
  std::vector<Range> ranges_;
};

}  // namespace velloran::text
