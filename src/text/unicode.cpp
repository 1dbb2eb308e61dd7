#include "text/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <new>
#include <vector>

namespace velloran::text {

namespace {
bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}
}  // namespace

std::string to_lower(std::string_view utf8) {
  if (is_ascii(utf8)) {
    std::string out(utf8);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  int32_t len16 = 0;
  u_strFromUTF8Lenient(nullptr, 0, &len16, utf8.data(), static_cast<int32_t>(utf8.size()),
                       &status);
  status = U_ZERO_ERROR;
  std::vector<UChar> in(static_cast<size_t>(len16) + 1);
  u_strFromUTF8Lenient(in.data(), len16 + 1, &len16, utf8.data(),
                       static_cast<int32_t>(utf8.size()), &status);
  if (U_FAILURE(status)) throw std::bad_alloc();

  // Lower-casing can lengthen a text (at most threefold per code unit).
  std::vector<UChar> out(static_cast<size_t>(len16) * 3 + 4);
  status = U_ZERO_ERROR;
  int32_t out_len = u_strToLower(out.data(), static_cast<int32_t>(out.size()), in.data(),
                                 len16, "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<size_t>(out_len) + 1);
    status = U_ZERO_ERROR;
    out_len = u_strToLower(out.data(), static_cast<int32_t>(out.size()), in.data(), len16, "",
                           &status);
  }
  if (U_FAILURE(status)) throw std::bad_alloc();

  int32_t len8 = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &len8, out.data(), out_len, &status);
  std::string result(static_cast<size_t>(len8), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(result.data(), len8, &len8, out.data(), out_len, &status);
  return result;
}

std::string_view trim_white_space(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t len = static_cast<int32_t>(s.size());
  int32_t begin = 0;
  while (begin < len) {
    int32_t i = begin;
    UChar32 c;
    U8_NEXT(p, i, len, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = i;
  }
  int32_t end = len;
  while (end > begin) {
    int32_t i = end;
    UChar32 c;
    U8_PREV(p, begin, i, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = i;
  }
  return s.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    // One sequence at a time, so that huge inputs never overflow int32_t.
    int32_t limit = static_cast<int32_t>(std::min<size_t>(n - i, 4));
    const uint8_t* q = p + i;
    int32_t j = 0;
    UChar32 c;
    U8_NEXT(q, j, limit, c);
    if (c < 0) return false;
    i += static_cast<size_t>(j);
  }
  return true;
}

}  // namespace velloran::text
