/*
 * Draws four words, forces the uuid version and variant bits, then writes the 16 bytes both as
 * hyphenated lower-case hex and as two raw words.
 */
#include "generator/uuid_values.h"

#include <cstring>

namespace velloran::generator {

std::array<uint64_t, 2> draw_uuid(rng::SeededRng& rng, std::string& text) {
  uint8_t b[16];
  for (int w = 0; w < 4; ++w) {
    uint32_t word = rng.draw32();
    for (int i = 0; i < 4; ++i) b[w * 4 + i] = static_cast<uint8_t>(word >> (8 * i));
  }
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  static const char kHex[] = "0123456789abcdef";
  char out[36];
  char* p = out;
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping: 32 digits plus 4 hyphens
    // fill out[36] exactly.
    if (i == 4 || i == 6 || i == 8 || i == 10) *p++ = '-';
    *p++ = kHex[b[i] >> 4];
    *p++ = kHex[b[i] & 15];
  }
  text.assign(out, sizeof out);
  std::array<uint64_t, 2> words;
  std::memcpy(words.data(), b, sizeof b);
  return words;
}

}  // namespace velloran::generator
