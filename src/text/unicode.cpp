#include "text/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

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

struct CodePoint {
  UChar32 c;    // negative for an ill-formed sequence
  size_t size;  // bytes taken, at least 1
};

// ICU's macros index with int32_t, so they only ever see one sequence.
CodePoint decode_at(std::string_view s, size_t i) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data()) + i;
  int32_t limit = static_cast<int32_t>(std::min<size_t>(s.size() - i, 4));
  int32_t j = 0;
  UChar32 c;
  U8_NEXT(p, j, limit, c);
  return {c, static_cast<size_t>(j)};
}

// The code point that ends right before `end`, looking back no further than
// `begin`; negative when those bytes do not end in a well-formed sequence.
CodePoint decode_before(std::string_view s, size_t begin, size_t end) {
  size_t i = end - 1;
  while (i > begin && end - i < 4 && is_continuation(s[i])) --i;
  CodePoint cp = decode_at(s, i);
  if (cp.c >= 0 && i + cp.size != end) cp.c = -1;
  cp.size = end - i;
  return cp;
}

// Only the final sigma makes lower-casing with the root locale depend on
// context: a capital sigma is final when a cased letter precedes it and none
// follows it, case-ignorable characters in between being skipped both ways.
bool is_case_ignorable(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE); }
bool is_cased(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_CASED); }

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
        CodePoint cp = decode_at(s, next_relevant);
        if (!is_case_ignorable(cp.c)) break;
        next_relevant += cp.size;
      }
      cased_after = next_relevant < s.size() && is_cased(decode_at(s, next_relevant).c);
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
      CodePoint cp = decode_before(s, begin, i);
      if (!is_case_ignorable(cp.c)) {
        cased_before = is_cased(cp.c);
        break;
      }
      i -= cp.size;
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
    CodePoint cp = decode_at(s, begin);
    if (cp.c < 0 || !u_isUWhiteSpace(cp.c)) break;
    begin += cp.size;
  }
  size_t end = s.size();
  while (end > begin) {
    CodePoint cp = decode_before(s, begin, end);
    if (cp.c < 0 || !u_isUWhiteSpace(cp.c)) break;
    end -= cp.size;
  }
  return s.substr(begin, end - begin);
}

bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    CodePoint cp = decode_at(bytes, i);
    if (cp.c < 0) return false;
    i += cp.size;
  }
  return true;
}

}  // namespace velloran::text
