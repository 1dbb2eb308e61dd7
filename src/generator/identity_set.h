// IdentitySet: the set of values already given to one unique field, held as
// identity keys (json/json_value.h: equal exactly when compact JSON texts
// are).
//
// A unique field may hold millions of values, so the set keeps every key in
// one byte arena and probes a flat table of (hash, place) slots: a look-up
// touches one table line and, only on a full hash match, the arena.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::generator {

class IdentitySet {
 public:
  bool contains(std::string_view key) const;
  // Adds `key`; false when it was already present.
  bool insert(std::string_view key);
  uint64_t size() const { return size_; }

 private:
  struct Slot {
    uint64_t hash = 0;
    uint64_t offset = 0;
    uint64_t stored = 0;  // key length + 1; 0 marks an empty slot
  };
  // The slot holding `key`, or the empty slot where it would go.
  size_t probe(std::string_view key, uint64_t hash) const;
  void grow();

  std::vector<Slot> table_;  // size a power of two, at most half full
  std::string arena_;
  uint64_t size_ = 0;
};

}  // namespace velloran::generator
