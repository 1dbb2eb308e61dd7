#include "text/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace velloran::text {

namespace {

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The character that ends right before `end`, looking back no further than
// `begin`; kNotAChar when those bytes do not end in a well-formed sequence.
Utf8Char decode_before(std::string_view s, size_t begin, size_t end) {
  size_t i = end - 1;
  while (i > begin && end - i < 4 && is_continuation(s[i])) --i;
  Utf8Char ch = decode_utf8(s, i);
  if (i + ch.size != end) ch.cp = kNotAChar;
  ch.size = end - i;
  return ch;
}

bool has(char32_t c, UProperty property) {
  return c != kNotAChar && u_hasBinaryProperty(static_cast<UChar32>(c), property);
}

bool is_white_space(char32_t c) { return has(c, UCHAR_WHITE_SPACE); }

// Only the final sigma makes lower-casing with the root locale depend on
// context: a capital sigma is final when a cased letter precedes it and none
// follows it, case-ignorable characters in between being skipped both ways.
bool is_case_ignorable(char32_t c) { return has(c, UCHAR_CASE_IGNORABLE); }
bool is_cased(char32_t c) { return has(c, UCHAR_CASED); }

// Where a chunk that starts at `begin` ends: at most `chunk_bytes` later, on
// the first byte of a code point.
size_t chunk_end(std::string_view s, size_t begin, size_t chunk_bytes) {
  if (s.size() - begin <= chunk_bytes) return s.size();
  size_t end = begin + chunk_bytes;
  for (int back = 0; back < 3 && end > begin + 1 && is_continuation(s[end]); ++back) --end;
  return end;
}

// Lower-cases `s` in chunks of at most `chunk_bytes` bytes, so that every
// length ICU is given fits its int32_t, and hands each chunk's UTF-8 result
// to `sink` in order. A chunk is lower-cased with a cased letter 'a' before
// or after it when the text's nearest character beyond that border (past
// case-ignorable ones) is cased, and the 'a' is dropped from the result:
// every sigma then sees the context the whole text gives it.
template <class Sink>
void lower_in_chunks(std::string_view s, size_t chunk_bytes, Sink&& sink) {
  bool cased_before = false;
  size_t next_relevant = 0;  // first character past `end` that is not case-ignorable
  bool cased_after = false;  // and whether it is cased
  std::vector<UChar> in, out;
  std::string lowered;
  for (size_t begin = 0; begin < s.size();) {
    size_t end = chunk_end(s, begin, chunk_bytes);
    if (next_relevant < end || end == s.size()) {
      next_relevant = end;
      while (next_relevant < s.size()) {
        Utf8Char ch = decode_utf8(s, next_relevant);
        if (!is_case_ignorable(ch.cp)) break;
        next_relevant += ch.size;
      }
      cased_after = next_relevant < s.size() && is_cased(decode_utf8(s, next_relevant).cp);
    }

    const int32_t bytes = static_cast<int32_t>(end - begin);
    const size_t lead = cased_before ? 1 : 0;
    in.assign(lead + static_cast<size_t>(bytes) + 1, u'a');
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    u_strFromUTF8Lenient(in.data() + lead, bytes + 1, &units, s.data() + begin, bytes, &status);
    if (U_FAILURE(status)) throw std::bad_alloc();
    in.resize(lead + static_cast<size_t>(units));
    if (cased_after) in.push_back(u'a');
    const int32_t in_units = static_cast<int32_t>(in.size());

    // Lower-casing lengthens a text at most threefold.
    out.resize(in.size() * 3 + 4);
    status = U_ZERO_ERROR;
    int32_t out_units = u_strToLower(out.data(), static_cast<int32_t>(out.size()), in.data(),
                                     in_units, "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<size_t>(out_units) + 1);
      status = U_ZERO_ERROR;
      out_units = u_strToLower(out.data(), static_cast<int32_t>(out.size()), in.data(), in_units,
                               "", &status);
    }
    if (U_FAILURE(status)) throw std::bad_alloc();
    const UChar* kept = out.data() + lead;
    int32_t kept_units = out_units - static_cast<int32_t>(lead) - (cased_after ? 1 : 0);

    lowered.resize(static_cast<size_t>(kept_units) * 3);
    status = U_ZERO_ERROR;
    int32_t len8 = 0;
    u_strToUTF8(lowered.data(), static_cast<int32_t>(lowered.size()), &len8, kept, kept_units,
                &status);
    if (U_FAILURE(status)) throw std::bad_alloc();
    sink(std::string_view(lowered.data(), static_cast<size_t>(len8)));

    for (size_t i = end; i > begin;) {
      Utf8Char ch = decode_before(s, begin, i);
      if (!is_case_ignorable(ch.cp)) {
        cased_before = is_cased(ch.cp);
        break;
      }
      i -= ch.size;
    }
    begin = end;
  }
}

}  // namespace

namespace internal {

std::string to_lower_in_chunks(std::string_view utf8, size_t chunk_bytes) {
  chunk_bytes = std::clamp<size_t>(chunk_bytes, 4, kLowerChunkBytes);
  std::string result;
  if (utf8.size() <= chunk_bytes) {
    lower_in_chunks(utf8, chunk_bytes, [&](std::string_view lowered) { result.assign(lowered); });
    return result;
  }
  // The result's size first, so that no more is reserved than it needs.
  size_t size = 0;
  lower_in_chunks(utf8, chunk_bytes, [&](std::string_view lowered) { size += lowered.size(); });
  result.reserve(size);
  lower_in_chunks(utf8, chunk_bytes, [&](std::string_view lowered) { result.append(lowered); });
  return result;
}

}  // namespace internal

std::string to_lower(std::string_view utf8) {
  if (is_ascii(utf8)) {
    std::string out(utf8);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
  }
  return internal::to_lower_in_chunks(utf8, kLowerChunkBytes);
}

std::string_view trim_white_space(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    Utf8Char ch = decode_utf8(s, begin);
    if (!is_white_space(ch.cp)) break;
    begin += ch.size;
  }
  size_t end = s.size();
  while (end > begin) {
    Utf8Char ch = decode_before(s, begin, end);
    if (!is_white_space(ch.cp)) break;
    end -= ch.size;
  }
  return s.substr(begin, end - begin);
}

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    Utf8Char ch = decode_utf8(bytes, i);
    if (ch.cp == kNotAChar) return false;
    i += ch.size;
  }
  return true;
}

Utf8Char decode_utf8_beyond_ascii(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t size;
  char32_t cp, least;
  if (lead < 0x80) {
    return {lead, 1};
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2, cp = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3, cp = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4, cp = lead & 0x07, least = 0x10000;
  } else {
    return {kNotAChar, 1};
  }
  if (text.size() - i < size) return {kNotAChar, 1};
  for (size_t k = 1; k < size; ++k) {
    if (!is_continuation(text[i + k])) return {kNotAChar, 1};
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kNotAChar, 1};
  return {cp, size};
}

Utf8Char decode_surrogate(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
  if (text.size() - i < 3 || byte(0) != 0xED || byte(1) < 0xA0 || byte(1) > 0xBF ||
      !is_continuation(text[i + 2]))
    return {kNotAChar, 1};
  return {0xD000 | (static_cast<char32_t>(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F), 3};
}

}  // namespace velloran::text
