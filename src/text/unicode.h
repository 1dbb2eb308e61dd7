// Unicode helpers shared by the vocabularies, the generator's name rules,
// the numeric range reader and the pattern matcher. Texts are UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velloran::text {

// What decode_utf8 gives for a byte that starts no well-formed character.
// Above every code point, so no set of code points holds it.
inline constexpr char32_t kNotAChar = 0xFFFFFFFE;

// One character of a UTF-8 text and the bytes it takes.
struct Utf8Char {
  char32_t cp;
  size_t size;
};

// The character that starts at byte `i` of `text` (i < text.size()). A byte
// that starts no well-formed sequence (a stray continuation byte, or a
// sequence that is cut short, overlong, a surrogate or beyond U+10FFFF) is
// kNotAChar, one byte long: the next character is read from the byte after
// it. The one decoder of the library: whatever reads UTF-8 reads it so.
Utf8Char decode_utf8_beyond_ascii(std::string_view text, size_t i);
inline Utf8Char decode_utf8(std::string_view text, size_t i) {
  auto byte = static_cast<unsigned char>(text[i]);
  if (byte < 0x80) return {byte, 1};
  return decode_utf8_beyond_ascii(text, i);
}

// As decode_utf8, but the three bytes that would encode a surrogate (ED A0 80
// to ED BF BF) are that code point, U+D800 to U+DFFF. This is how RE2 reads
// both a pattern and the text it searches; the pattern matcher reads them
// so too, or it would refuse patterns RE2 accepts and see three strays where
// RE2 sees one character. decode_surrogate is its slow path: the surrogate
// at byte i, or kNotAChar one byte long.
Utf8Char decode_surrogate(std::string_view text, size_t i);
inline Utf8Char decode_utf8_with_surrogates(std::string_view text, size_t i) {
  Utf8Char ch = decode_utf8(text, i);
  if (ch.cp != kNotAChar) return ch;
  return decode_surrogate(text, i);
}

// Full Unicode lower-case mapping with the root locale: one character may
// become several (U+0130 gives "i" and U+0307), and a capital sigma that
// ends a word becomes a final sigma. Nothing is trimmed or normalised. Any
// length is taken whole: ICU sees the text in chunks its int32_t lengths
// can hold, each with the context a final sigma needs.
std::string to_lower(std::string_view utf8);

// The text without the characters of the Unicode White_Space property at
// either end.
std::string_view trim_white_space(std::string_view utf8);

// Whether `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The bytes of text to_lower() hands ICU at a time: small enough for its
// int32_t lengths with room to spare, large enough that a field name or a
// type word is one chunk.
inline constexpr size_t kLowerChunkBytes = size_t{1} << 20;

namespace internal {
// to_lower() of valid UTF-8 in chunks of at most `chunk_bytes` bytes
// (clamped to 4 to kLowerChunkBytes), so that tests can place chunk borders
// anywhere in a short text.
std::string to_lower_in_chunks(std::string_view utf8, size_t chunk_bytes);
}  // namespace internal

}  // namespace velloran::text
