/*
 * Open-addressing set of strings with linear probing. Keys sit back to back in one arena. Each
 * slot holds the hash, the arena offset, and the length plus one, where 0 marks an empty slot. The
 * table size stays a power of two.
 */
#include "generator/identity_set.h"

#include <functional>

namespace velloran::generator {

namespace {
uint64_t hash_of(std::string_view key) { return std::hash<std::string_view>()(key); }
}  // namespace

size_t IdentitySet::probe(std::string_view key, uint64_t hash) const {
  size_t mask = table_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = table_[i];
    if (s.stored == 0) return i;
    // Length plus one keeps an empty key distinct from an empty slot.
    if (s.hash == hash && s.stored == key.size() + 1 &&
        std::string_view(arena_).substr(s.offset, key.size()) == key)
      return i;
  }
}

bool IdentitySet::contains(std::string_view key) const {
  if (table_.empty()) return false;
  return table_[probe(key, hash_of(key))].stored != 0;
}

bool IdentitySet::insert(std::string_view key) {
  // Grows before exceeding half full, so a probe always meets an empty slot. With 16 slots, the
  // 9th insert gives 18 > 16 and the table doubles.
  if ((size_ + 1) * 2 > table_.size()) grow();
  uint64_t hash = hash_of(key);
  Slot& slot = table_[probe(key, hash)];
  if (slot.stored != 0) return false;
  slot = Slot{hash, arena_.size(), key.size() + 1};
  arena_.append(key);
  ++size_;
  return true;
}

void IdentitySet::grow() {
  std::vector<Slot> old = std::move(table_);
  table_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
  size_t mask = table_.size() - 1;
  for (const Slot& s : old) {
    if (s.stored == 0) continue;
    // Rehashing reuses the stored hashes and leaves the arena untouched.
    size_t i = s.hash & mask;
    while (table_[i].stored != 0) i = (i + 1) & mask;
    table_[i] = s;
  }
}

}  // namespace velloran::generator
