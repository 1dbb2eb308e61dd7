// Private generation: a world generated as WorldGenerator::generate makes it,
// then perturbed with Laplace noise (privacy/perturb.h).
#pragma once

#include <cstdint>

#include "base/result.h"
#include "generator/world.h"
#include "privacy/budget.h"
#include "privacy/perturb.h"

namespace velloran::privacy {

struct PrivateGeneration {
  generator::GeneratedWorld world;  // the rows after the noise
  // The report of the rows before the noise: the rows are judged as
  // generated, not as perturbed.
  generator::QualityReport quality;
  PrivacyReport privacy;
};

// The rows of generator.generate(num_records, seed, poll), then
// privatize_world on them with a noise stream seeded from seed ^
// kNoiseSeedMask. Fails as generate does (charging nothing: poll is
// only asked before the charge), then as privatize_world does.
Result<PrivateGeneration> generate_private(
    const generator::WorldGenerator& generator, uint64_t num_records, uint64_t seed,
    PrivacyBudget& budget, double epsilon_to_spend,
    const generator::RunPoll& poll = {});

}  // namespace velloran::privacy
