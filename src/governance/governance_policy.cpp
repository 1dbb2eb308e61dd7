/*
 * Stores each policy under a copy of its id, taken before the policy is moved in, replacing any
 * record with that id; find builds a std::string from the view for the lookup.
 */
#include "governance/governance_policy.h"

#include <utility>

namespace velloran::enterprise {

void PolicyStore::put(DataGovernancePolicy policy) {
  std::string key = policy.policy_id;
  records_.insert_or_assign(std::move(key), std::move(policy));
}

const DataGovernancePolicy* PolicyStore::find(std::string_view policy_id) const {
  auto it = records_.find(std::string(policy_id));
  return it == records_.end() ? nullptr : &it->second;
}

}  // namespace velloran::enterprise
