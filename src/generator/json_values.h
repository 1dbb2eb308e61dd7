// Json values: an object {"priority": P, "tag": T}, T drawn first as
// pick(kWords), then P as 1 + below32(kJsonPriorities).
#pragma once

#include "json/json_value.h"
#include "rng/seeded_rng.h"

namespace velloran::generator {

JsonValue draw_json(rng::SeededRng& rng);

}  // namespace velloran::generator
