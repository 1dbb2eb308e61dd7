// IdentitySet: the set of values already given to one unique field, held as
// identity keys (json/json_value.h: equal exactly when compact JSON texts
// are).
//
// A unique field may hold millions of values and is probed up to 21 times
// per row, so a look-up must touch little memory: slots are 16 bytes, keys
// of up to 8 bytes (small integers, booleans, null) live in the slot
// itself, longer keys in stable arena blocks that are compared only on a
// full 32-bit hash match. Reserving for the expected count up front spares
// the rehashes of a doubling table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace velloran::generator {

class IdentitySet {
 public:
  bool contains(std::string_view key) const;
  // Adds `key`; false when it was already present.
  bool insert(std::string_view key);
  uint64_t size() const { return size_; }
  // Sizes the table for `count` keys so that no rehash happens before.
  void reserve(uint64_t count);

 private:
  struct Slot {
    uint64_t data = 0;  // the key bytes when inline, else their arena address
    uint32_t tag = 0;   // high half of the key's hash
    uint32_t meta = 0;  // 0: empty; kInline | length; or length (> 8)
  };
  static constexpr uint32_t kInline = 0x80000000u;
  static constexpr size_t kMaxSlotLength = 0x7FFFFFFFu;

  static uint64_t hash_of(std::string_view key);
  static Slot slot_for(std::string_view key, uint64_t hash);
  bool same(const Slot& s, const Slot& probe, std::string_view key) const;
  // The slot holding `key`, or the empty slot where it would go.
  size_t find(const Slot& probe, std::string_view key) const;
  void rehash(size_t slots);
  const char* store(std::string_view key);

  std::vector<Slot> table_;  // size a power of two, at most half full
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* block_pos_ = nullptr;
  size_t block_left_ = 0;
  uint64_t size_ = 0;  // keys in table_ and in huge_
  // Keys too long for a slot's length field; never met in practice.
  std::unordered_set<std::string> huge_;
};

}  // namespace velloran::generator
