/*
 * Hashes byte strings and turns each into a 16-byte slot for the OpenAddressing table: keys of up
 * to 8 bytes are packed into the slot, longer ones are copied into arena blocks and the slot keeps
 * their address. insert computes the hash and the probe slot, lets the table compare held slots
 * through same, and calls store only for a key found new. Keys longer than kMaxSlotLength go to a
 * separate std::unordered_set instead.
 */
#include "base/identity_set.h"

#include <cstring>

namespace velloran {

namespace {

constexpr size_t kBlockBytes = 64 * 1024;

inline uint64_t load_tail(const char* p, size_t n) {
  uint64_t v = 0;
  // The bytes past n stay zero, so two short keys of equal length give equal words exactly when
  // their bytes are equal.
  if (n > 0) std::memcpy(&v, p, n);
  return v;
}

}  // namespace

uint64_t IdentitySet::hash_of(std::string_view key) {
  const char* p = key.data();
  size_t n = key.size();
  // Mixing in the length keeps "a" and "a" followed by a zero byte apart, though their tails load
  // as the same word.
  uint64_t h = kHashSeed ^ n;
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = fold_hash(h ^ w, kHashMultiplier);
  }
  if (n > 0) h = fold_hash(h ^ load_tail(p, n), kHashMultiplier);
  return fold_hash(h, kHashSeed);
}

IdentitySet::Slot IdentitySet::slot_for(std::string_view key, uint64_t hash) {
  Slot s;
  s.tag = static_cast<uint32_t>(hash >> 32);
  // Even the empty key gets a nonzero meta (kInline | 0), so a held slot never reads as vacant.
  if (key.size() <= 8) {
    s.meta = kInline | static_cast<uint32_t>(key.size());
    s.data = load_tail(key.data(), key.size());
  } else {
    s.meta = static_cast<uint32_t>(key.size());
  }
  return s;
}

bool IdentitySet::same(const Slot& s, const Slot& probe, std::string_view key) {
  if (s.tag != probe.tag || s.meta != probe.meta) return false;
  if (s.meta & kInline) return s.data == probe.data;
  // Reached only when tag and meta match, so the held key has exactly key.size() bytes.
  return std::memcmp(reinterpret_cast<const char*>(s.data), key.data(), key.size()) == 0;
}

bool IdentitySet::insert(std::string_view key) {
  if (key.size() > kMaxSlotLength) return huge_.insert(std::string(key)).second;
  uint64_t hash = hash_of(key);
  const Slot probe = slot_for(key, hash);
  return table_.insert(
      hash, probe, [&](const Slot& held) { return same(held, probe, key); },
      [this, key](Slot kept) {
        if (!(kept.meta & kInline)) kept.data = reinterpret_cast<uint64_t>(store(key));
        return kept;
      });
}

const char* IdentitySet::store(std::string_view key) {
  if (key.size() > block_left_) {
    // A key over a quarter block (16 KiB) that does not fit gets an exact-size block; a smaller
    // one opens a fresh 64 KiB block and leaves the old block's remainder unused.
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
