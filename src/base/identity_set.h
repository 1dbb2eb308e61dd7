// IdentitySet: a set of byte strings that identify something, such as the
// values already given to one unique field, held as identity keys
// (json/json_value.h: equal exactly when compact JSON texts are), or the
// encoded rows the quality analyser has met.
//
// A unique field may hold millions of values and is probed up to 21 times
// per row, so a look-up must touch little memory: slots are 16 bytes, keys
// of up to 8 bytes (small integers, booleans, null) live in the slot
// itself, longer keys in stable arena blocks that are compared only on a
// full 32-bit hash match. Reserving for the expected count up front spares
// the rehashes of a doubling table.
//
// A set reserved for many keys also keeps a small filter (two bits per key
// in one 64-bit word, about 16 bits per key) that stays in cache while the
// table does not. A key the filter has never seen is certainly absent: it
// is answered without touching the table, and its insertion is queued and
// made later with others, their slots fetched together, so that their
// cache misses overlap instead of stalling one by one. Any other question
// first places the queued keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/presence_filter.h"

namespace velloran {

class IdentitySet {
 public:
  // Adds `key`; false when it was already present. This is also the way to
  // ask: a key found new is then held at once.
  bool insert(std::string_view key);
  uint64_t size() const { return size_; }
  // Sizes the table for `count` keys (at most kMaxReserved) so that no
  // rehash happens before. From kMinFiltered keys on (a table too large to
  // stay in a core's cache), an empty set also makes its filter.
  void reserve(uint64_t count);
  static constexpr uint64_t kMinFiltered = uint64_t{1} << 15;
  // Larger sets grow as needed rather than claim their memory up front.
  static constexpr uint64_t kMaxReserved = uint64_t{1} << 22;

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
  // Places the queued keys; also before anything reads the table.
  void place_pending();

  static constexpr size_t kMaxPending = 16;

  std::vector<Slot> table_;  // size a power of two, at most half full
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* block_pos_ = nullptr;
  size_t block_left_ = 0;
  uint64_t size_ = 0;  // keys in table_, pending_ and huge_
  PresenceFilter filter_;
  Slot pending_[kMaxPending];     // certainly new, not yet in table_
  size_t pending_count_ = 0;
  // Keys too long for a slot's length field; never met in practice.
  std::unordered_set<std::string> huge_;
};

}  // namespace velloran
