#include "quality/row_analysis.h"

#include <algorithm>
#include <cstring>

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

bool DistinctTexts::insert(std::string_view text) {
  // Copied first so the set hashes once; a repeat gives its bytes back (they
  // are always the last ones stored).
  std::string_view copy = store(text);
  if (set_.insert(copy).second) return true;
  block_used_ -= copy.size();
  return false;
}

std::string_view DistinctTexts::store(std::string_view text) {
  constexpr size_t kBlock = size_t{1} << 20;
  if (blocks_.empty() || block_size_ - block_used_ < text.size()) {
    // A text larger than a block gets a block of its own.
    block_size_ = std::max(kBlock, text.size());
    blocks_.push_back(std::make_unique<char[]>(block_size_));
    block_used_ = 0;
  }
  char* dst = blocks_.back().get() + block_used_;
  if (!text.empty()) std::memcpy(dst, text.data(), text.size());
  block_used_ += text.size();
  return std::string_view(dst, text.size());
}

void normalize_row(std::vector<RowAnalyzer::Item>& items) {
  // Stable, so that among equal keys the item read last stays last.
  std::stable_sort(items.begin(), items.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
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
