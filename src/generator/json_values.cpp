/*
 * Draws the tag before the priority, fixing the draw order, and pushes "priority" before "tag" so
 * members stay key-sorted.
 */
#include "generator/json_values.h"

#include <string>
#include <string_view>

#include "generator/row_constants.h"
#include "generator/text_values.h"

namespace velloran::generator {

JsonValue draw_json(rng::SeededRng& rng) {
  std::string_view tag = pick(rng, kWords);
  uint64_t priority = 1 + rng.below32(kJsonPriorities);
  JsonObject members;
  members.reserve(2);
  members.push_back(JsonMember{"priority", JsonValue::uint(priority)});
  members.push_back(JsonMember{"tag", JsonValue::string(std::string(tag))});
  return JsonValue::object(std::move(members));
}

}  // namespace velloran::generator
