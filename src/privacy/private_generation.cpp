#include "privacy/private_generation.h"

namespace velloran::privacy {

Result<PrivateGeneration> generate_private(const generator::WorldGenerator& generator,
                                           uint64_t num_records, uint64_t seed,
                                           PrivacyBudget& budget, double epsilon_to_spend) {
  Result<generator::Generation> generated = generator.generate(num_records, seed);
  if (!generated.ok()) return std::move(generated).error();
  PrivateGeneration result{std::move(generated->world), generated->quality, {}};
  rng::SeededRng noise(seed ^ kNoiseSeedMask);
  Result<PrivacyReport> report =
      privatize_world(generator.schema(), result.world, budget, epsilon_to_spend, noise);
  if (!report.ok()) return std::move(report).error();
  result.privacy = std::move(report).value();
  return result;
}

}  // namespace velloran::privacy
