// Uuid values: a version 4 uuid in lower-case hexadecimal with hyphens
// (8-4-4-4-12), made of four draw32 words, each laid out little-endian as
// four of its 16 bytes, then the version nibble set to 4 and the variant
// bits to 10.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "rng/seeded_rng.h"

namespace velloran::generator {

// Writes the next uuid into `text`, replacing its content, and returns its
// 16 bytes as two little-endian words: two uuids' texts are equal exactly
// when their words are.
std::array<uint64_t, 2> draw_uuid(rng::SeededRng& rng, std::string& text);

}  // namespace velloran::generator
