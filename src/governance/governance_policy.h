// Governance policy records and the in-memory store that keys them by id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velloran::enterprise {

struct DataGovernancePolicy {
  std::string policy_id;  // the key the record is stored under
  std::string name;
  // Kept with the record for callers that audit policies; nothing reads
  // them back yet.
  std::optional<uint32_t> retention_days;
  bool encryption_required = false;
};

// Records keyed by the exact bytes of their id: no case folding, no
// trimming; the empty id is a valid key.
class PolicyStore {
 public:
  // Stores `policy` under its id, silently replacing any earlier record.
  void put(DataGovernancePolicy policy);
  // The record stored under exactly `policy_id`, or null. The pointer is
  // valid until the next put().
  const DataGovernancePolicy* find(std::string_view policy_id) const;

 private:
  std::unordered_map<std::string, DataGovernancePolicy> records_;
};

}  // namespace velloran::enterprise
