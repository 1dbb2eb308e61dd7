#include "base/identity_set.h"

#include <algorithm>

#include <bit>
#include <cstring>

namespace velloran {

namespace {

constexpr uint64_t kMulA = 0xa0761d6478bd642full;
constexpr uint64_t kMulB = 0xe7037ed1a0b428dbull;
constexpr size_t kBlockBytes = 64 * 1024;

inline uint64_t fold(uint64_t a, uint64_t b) {
  unsigned __int128 m = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(m) ^ static_cast<uint64_t>(m >> 64);
}

inline uint64_t load_tail(const char* p, size_t n) {
  uint64_t v = 0;
  if (n > 0) std::memcpy(&v, p, n);
  return v;
}

}  // namespace

uint64_t IdentitySet::hash_of(std::string_view key) {
  const char* p = key.data();
  size_t n = key.size();
  uint64_t h = kMulA ^ n;
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = fold(h ^ w, kMulB);
  }
  if (n > 0) h = fold(h ^ load_tail(p, n), kMulB);
  return fold(h, kMulA);
}

IdentitySet::Slot IdentitySet::slot_for(std::string_view key, uint64_t hash) {
  Slot s;
  s.tag = static_cast<uint32_t>(hash >> 32);
  if (key.size() <= 8) {
    s.meta = kInline | static_cast<uint32_t>(key.size());
    s.data = load_tail(key.data(), key.size());
  } else {
    s.meta = static_cast<uint32_t>(key.size());
  }
  return s;
}

bool IdentitySet::same(const Slot& s, const Slot& probe, std::string_view key) const {
  if (s.tag != probe.tag || s.meta != probe.meta) return false;
  if (s.meta & kInline) return s.data == probe.data;
  return std::memcmp(reinterpret_cast<const char*>(s.data), key.data(), key.size()) == 0;
}

size_t IdentitySet::find(const Slot& probe, std::string_view key) const {
  size_t mask = table_.size() - 1;
  for (size_t i = probe.tag & mask;; i = (i + 1) & mask) {
    const Slot& s = table_[i];
    if (s.meta == 0 || same(s, probe, key)) return i;
  }
}

void IdentitySet::place_pending() {
  size_t mask = table_.size() - 1;
  for (size_t k = 0; k < pending_count_; ++k) __builtin_prefetch(&table_[pending_[k].tag & mask]);
  for (size_t k = 0; k < pending_count_; ++k) {
    size_t i = pending_[k].tag & mask;
    while (table_[i].meta != 0) i = (i + 1) & mask;
    table_[i] = pending_[k];
  }
  pending_count_ = 0;
}

bool IdentitySet::insert(std::string_view key) {
  if (key.size() > kMaxSlotLength) {
    bool fresh = huge_.insert(std::string(key)).second;
    size_ += fresh;
    return fresh;
  }
  if ((size_ + 1) * 2 > table_.size()) rehash(table_.empty() ? 16 : table_.size() * 2);
  uint64_t hash = hash_of(key);
  Slot probe = slot_for(key, hash);
  if (!filter_.maybe_seen(hash)) {
    filter_.remember(hash);
    if (!(probe.meta & kInline)) probe.data = reinterpret_cast<uint64_t>(store(key));
    pending_[pending_count_++] = probe;
    if (pending_count_ == kMaxPending) place_pending();
    ++size_;
    return true;
  }
  // The filter already holds this hash (or there is none): only the table
  // can tell.
  place_pending();
  Slot& slot = table_[find(probe, key)];
  if (slot.meta != 0) return false;
  if (!(probe.meta & kInline)) probe.data = reinterpret_cast<uint64_t>(store(key));
  slot = probe;
  ++size_;
  return true;
}

void IdentitySet::reserve(uint64_t count) {
  count = std::min(count, kMaxReserved);
  size_t want = std::bit_ceil(static_cast<size_t>(count) * 2 + 2);
  if (want < 16) want = 16;
  if (want > table_.size()) rehash(want);
  // Smaller tables stay in cache by themselves, and a filter would only
  // add work.
  if (size_ == 0 && !filter_.in_use() && count >= kMinFiltered) filter_.size_for(count);
}

void IdentitySet::rehash(size_t slots) {
  if (!table_.empty()) place_pending();
  std::vector<Slot> old = std::move(table_);
  table_.assign(slots, Slot{});
  size_t mask = slots - 1;
  for (const Slot& s : old) {
    if (s.meta == 0) continue;
    size_t i = s.tag & mask;
    while (table_[i].meta != 0) i = (i + 1) & mask;
    table_[i] = s;
  }
}

const char* IdentitySet::store(std::string_view key) {
  if (key.size() > block_left_) {
    size_t bytes = key.size() > kBlockBytes / 4 ? key.size() : kBlockBytes;
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
    char* block = blocks_.back().get();
    if (bytes != kBlockBytes) {
      std::memcpy(block, key.data(), key.size());
      return block;  // a block of its own; the current block stays in use
    }
    block_pos_ = block;
    block_left_ = bytes;
  }
  char* at = block_pos_;
  std::memcpy(at, key.data(), key.size());
  block_pos_ += key.size();
  block_left_ -= key.size();
  return at;
}

}  // namespace velloran
