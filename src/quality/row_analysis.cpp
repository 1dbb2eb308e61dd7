#include "quality/row_analysis.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace velloran::quality {

ValueMarkers classify_value(std::string_view value) {
  ValueMarkers m;
  m.missing = value == "NULL";
  m.temporal = value.find("OFFSET") != std::string_view::npos;
  m.outlier = value.find("INVALID") != std::string_view::npos ||
              value.find("ANOMALY") != std::string_view::npos ||
              value.find("FRAUD") != std::string_view::npos;
  return m;
}

double quality_score(const Counts& c) {
  if (c.rows == 0) return 1.0;
  uint64_t issues = c.missing + c.temporal + c.outliers + c.duplicates;
  double ratio = static_cast<double>(issues) / (static_cast<double>(c.rows) * 5.0);
  return 1.0 - std::min(ratio, 1.0);
}

void DistinctTexts::reserve(size_t count) {
  size_t capacity = 16;
  while (capacity < 2 * count) capacity *= 2;
  if (capacity > slots_.size()) grow(capacity);
}

DistinctTexts::Slot& DistinctTexts::find_slot(std::vector<Slot>& slots, uint64_t hash,
                                              std::string_view text) {
  const size_t mask = slots.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots[i];
    if (!slot.data) return slot;
    if (slot.hash == hash && std::string_view(slot.data, slot.size) == text) return slot;
  }
}

void DistinctTexts::grow(size_t capacity) {
  std::vector<Slot> bigger(capacity);
  for (const Slot& slot : slots_)
    if (slot.data) find_slot(bigger, slot.hash, std::string_view(slot.data, slot.size)) = slot;
  slots_.swap(bigger);
}

bool DistinctTexts::insert(std::string_view text) {
  if (2 * (size_ + 1) > slots_.size()) grow(std::max<size_t>(16, 2 * slots_.size()));
  const uint64_t hash = std::hash<std::string_view>{}(text);
  Slot& slot = find_slot(slots_, hash, text);
  if (slot.data) return false;
  // store() always returns an address inside a block, never null, so even
  // the empty text marks its slot as used.
  std::string_view copy = store(text);
  slot = Slot{hash, copy.data(), copy.size()};
  ++size_;
  return true;
}

std::string_view DistinctTexts::store(std::string_view text) {
  constexpr size_t kBlock = size_t{1} << 20;
  if (blocks_.empty() || block_size_ - block_used_ < text.size()) {
    // A text larger than a block gets a block of its own.
    block_size_ = std::max(kBlock, text.size());
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(block_size_));
    block_used_ = 0;
  }
  char* dst = blocks_.back().get() + block_used_;
  if (!text.empty()) std::memcpy(dst, text.data(), text.size());
  block_used_ += text.size();
  return std::string_view(dst, text.size());
}

void normalize_row(std::vector<RowAnalyzer::Item>& items) {
  // Stable, so that among equal keys the item read last stays last. Rows
  // are mostly short, where an insertion sort beats stable_sort's buffer.
  auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (items.size() <= 32) {
    for (size_t i = 1; i < items.size(); ++i)
      for (size_t j = i; j > 0 && by_key(items[j], items[j - 1]); --j) std::swap(items[j], items[j - 1]);
  } else {
    std::stable_sort(items.begin(), items.end(), by_key);
  }
  size_t kept = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    bool superseded = i + 1 < items.size() && items[i + 1].first == items[i].first;
    if (!superseded) items[kept++] = items[i];
  }
  items.resize(kept);
}

namespace {
void append_length(std::string& out, size_t n) {
  // Variable-length: seven bits per byte, high bit set on all but the last.
  while (n >= 0x80) {
    out.push_back(static_cast<char>((n & 0x7F) | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}
}  // namespace

void encode_identity(const std::vector<RowAnalyzer::Item>& items, std::string& out) {
  out.clear();
  for (const auto& [key, value] : items) {
    append_length(out, key.size());
    out.append(key);
    append_length(out, value.size());
    out.append(value);
  }
}

void RowAnalyzer::add_row(std::vector<Item>& items) {
  normalize_row(items);
  ++counts_.rows;
  for (const auto& item : items) {
    ValueMarkers m = classify_value(item.second);
    counts_.missing += m.missing;
    counts_.temporal += m.temporal;
    counts_.outliers += m.outlier;
  }
  encode_identity(items, identity_);
  if (!seen_.insert(identity_)) ++counts_.duplicates;
}

}  // namespace velloran::quality
