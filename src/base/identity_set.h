// IdentitySet: a set of byte strings that identify something, such as the
// values already given to one unique field, held as identity keys
// (json/json_value.h: equal exactly when compact JSON texts are), or the
// encoded rows the quality analyser has met.
//
// The table is an OpenAddressing one (base/open_addressing.h: its filter
// and queue of certainly new keys included). A look-up must touch little
// memory: slots are 16 bytes, keys of up to 8 bytes (small integers,
// booleans, null) live in the slot itself, longer keys in stable arena
// blocks that are compared only on a full 32-bit hash match. Reserving for
// the expected count up front spares the rehashes of a doubling table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/open_addressing.h"

namespace velloran {

class IdentitySet {
 public:
  // Adds `key`; false when it was already present. This is also the way to
  // ask: a key found new is then held at once.
  bool insert(std::string_view key);
  uint64_t size() const { return table_.size() + huge_.size(); }
  // Sizes the table for `count` keys (see OpenAddressing::reserve).
  void reserve(uint64_t count) { table_.reserve(count); }

 private:
  struct Slot {
    uint64_t data = 0;  // the key bytes when inline, else their arena address
    uint32_t tag = 0;   // high half of the key's hash
    uint32_t meta = 0;  // 0: vacant; kInline | length; or length (> 8)
    bool vacant() const { return meta == 0; }
    uint32_t home() const { return tag; }
  };
  static constexpr uint32_t kInline = 0x80000000u;
  static constexpr size_t kMaxSlotLength = 0x7FFFFFFFu;

  static uint64_t hash_of(std::string_view key);
  static Slot slot_for(std::string_view key, uint64_t hash);
  static bool same(const Slot& s, const Slot& probe, std::string_view key);
  // A copy of `key` in the arena, where it stays while the set lives.
  const char* store(std::string_view key);

  OpenAddressing<Slot> table_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* block_pos_ = nullptr;
  size_t block_left_ = 0;
  // Keys too long for a slot's length field; never met in practice.
  std::unordered_set<std::string> huge_;
};

}  // namespace velloran
