/*
 * Runs a plain generation, then perturbs its rows with a separate noise stream. The quality report
 * comes from the generation before any noise is added, while the privacy report comes from the
 * perturbation.
 */
#include "privacy/private_generation.h"

#include "base/status_macros.h"

namespace velloran::privacy {

Result<PrivateGeneration> generate_private(const generator::WorldGenerator& generator,
                                           uint64_t num_records, uint64_t seed,
                                           PrivacyBudget& budget, double epsilon_to_spend,
                                           const generator::RunPoll& poll) {
  VL_ASSIGN_OR_RETURN(generator::Generation generated,
                      generator.generate(num_records, seed, poll));
  // The privacy report starts empty and is filled only when privatize_world succeeds; if it fails,
  // its error is returned and the generated rows are dropped.
  PrivateGeneration result{std::move(generated.world), generated.quality, {}};
  rng::SeededRng noise(seed ^ kNoiseSeedMask);
  VL_ASSIGN_OR_RETURN(result.privacy, privatize_world(generator.schema(), result.world, budget,
                                                      epsilon_to_spend, noise));
  return result;
}

}  // namespace velloran::privacy
