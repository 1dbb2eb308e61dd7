#include "governance/tzif.h"

#include <cstring>

namespace velloran::enterprise {

namespace {

constexpr size_t kHeaderSize = 44;

int32_t be32(const unsigned char* p) {
  return static_cast<int32_t>(uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 |
                              uint32_t{p[3]});
}

int64_t be64(const unsigned char* p) {
  return static_cast<int64_t>(uint64_t{static_cast<uint32_t>(be32(p))} << 32 |
                              static_cast<uint32_t>(be32(p + 4)));
}

// The counts as the C library holds them: a signed 32-bit field widened
// to size_t, so a "negative" count is enormous and fails a later check.
struct Header {
  bool versioned = false;
  uint64_t utc_flags = 0, std_flags = 0, leaps = 0, transitions = 0, types = 0, chars = 0;

  bool flags_fit() const { return std_flags <= types && utc_flags <= types; }
};

class Bytes {
 public:
  explicit Bytes(std::string_view data) : data_(data) {}

  size_t size() const { return data_.size(); }
  size_t pos() const { return pos_; }
  void seek(size_t pos) { pos_ = pos; }

  // The next `count` items of `width` bytes, or nothing past the end.
  const unsigned char* take(uint64_t count, size_t width) {
    if (pos_ > data_.size()) return nullptr;  // sought past the end
    const size_t left = data_.size() - pos_;
    if (count > left / width) return nullptr;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data_.data()) + pos_;
    pos_ += static_cast<size_t>(count) * width;
    return p;
  }

  std::optional<Header> header() {
    const unsigned char* p = take(1, kHeaderSize);
    if (!p || std::memcmp(p, "TZif", 4) != 0) return std::nullopt;
    Header h;
    h.versioned = p[4] != 0;
    uint64_t* counts[] = {&h.utc_flags, &h.std_flags, &h.leaps, &h.transitions, &h.types, &h.chars};
    for (size_t i = 0; i < 6; ++i)
      *counts[i] = static_cast<uint64_t>(static_cast<int64_t>(be32(p + 20 + 4 * i)));
    if (!h.flags_fit()) return std::nullopt;
    return h;
  }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

// The length of the footer buffer of a version 2+ file, from the file's
// size as the C library works it out: the bytes after the data, less the
// final newline. The file is refused when fewer than two such bytes remain.
std::optional<uint64_t> footer_length(const Header& h, uint64_t rest) {
  const uint64_t data = h.transitions * 9 + h.types * 6 + h.chars;  // wraps like size_t
  if (rest < data) return std::nullopt;
  uint64_t len = rest - data;
  if (h.leaps > UINT64_MAX / 12 || len < h.leaps * 12) return std::nullopt;
  len -= h.leaps * 12;
  if (len < h.std_flags) return std::nullopt;
  len -= h.std_flags;
  if (len == 0 || len - 1 < h.utc_flags) return std::nullopt;
  len -= h.utc_flags + 1;
  if (len == 0) return std::nullopt;
  return len;
}

int64_t last_standard_offset(const TzifData& z) {
  if (z.transitions.empty()) return z.types.empty() ? 0 : z.types[0].utc_offset;
  for (size_t i = z.transitions.size(); i-- > 0;) {
    const LocalTimeType& t = z.types[z.type_of[i]];
    if (!t.daylight) return t.utc_offset;
  }
  return 0;
}

}  // namespace

std::optional<TzifData> parse_tzif(std::string_view bytes) {
  Bytes in(bytes);
  std::optional<Header> h = in.header();
  if (!h) return std::nullopt;
  size_t width = 4;
  uint64_t footer_len = 0;
  if (h->versioned) {
    // Skip the 32-bit block to the second header. The C library seeks by
    // the block's size as a signed offset; a size that wrapped can land
    // anywhere, and the second header must then be there.
    const uint64_t block = h->transitions * 5 + h->types * 6 + h->chars + h->leaps * 8 +
                           h->std_flags + h->utc_flags;
    const int64_t offset = static_cast<int64_t>(block);
    if (offset < -static_cast<int64_t>(kHeaderSize) || offset > static_cast<int64_t>(in.size()))
      return std::nullopt;
    in.seek(static_cast<size_t>(static_cast<int64_t>(kHeaderSize) + offset));
    h = in.header();
    if (!h) return std::nullopt;
    std::optional<uint64_t> len = footer_length(*h, in.size() - in.pos());
    if (!len) return std::nullopt;
    footer_len = *len;
    width = 8;
  }

  TzifData z;
  const unsigned char* times = in.take(h->transitions, width);
  const unsigned char* type_of = in.take(h->transitions, 1);
  if (!times || !type_of) return std::nullopt;
  z.transitions.resize(h->transitions);
  z.type_of.assign(type_of, type_of + h->transitions);
  for (size_t i = 0; i < z.transitions.size(); ++i) {
    z.transitions[i] = width == 8 ? be64(times + 8 * i) : be32(times + 4 * i);
    if (z.type_of[i] >= h->types) return std::nullopt;
  }

  const unsigned char* types = in.take(h->types, 6);
  if (!types) return std::nullopt;
  z.types.resize(h->types);
  for (size_t i = 0; i < z.types.size(); ++i) {
    const unsigned char* t = types + 6 * i;
    // Daylight flag 0 or 1; the abbreviation index may point at the very
    // end of the abbreviations, not past it.
    if (t[4] > 1 || t[5] > h->chars) return std::nullopt;
    z.types[i].utc_offset = be32(t);
    z.types[i].daylight = t[4] != 0;
  }
  if (!in.take(h->chars, 1)) return std::nullopt;

  const unsigned char* leaps = in.take(h->leaps, width + 4);
  if (!leaps) return std::nullopt;
  z.leaps.resize(h->leaps);
  for (size_t i = 0; i < z.leaps.size(); ++i) {
    const unsigned char* l = leaps + (width + 4) * i;
    z.leaps[i].transition = width == 8 ? be64(l) : be32(l);
    z.leaps[i].correction = be32(l + width);
  }

  const unsigned char* std_flags = in.take(h->std_flags, 1);
  const unsigned char* utc_flags = in.take(h->utc_flags, 1);
  if (!std_flags || !utc_flags) return std::nullopt;
  for (size_t i = 0; i < h->std_flags; ++i) z.types[i].standard_time = std_flags[i] != 0;
  for (size_t i = 0; i < h->utc_flags; ++i) z.types[i].universal_time = utc_flags[i] != 0;

  // The footer sits between a newline and the file's last byte, which is
  // dropped unread; without the leading newline there is no footer.
  if (width == 8) {
    const unsigned char* footer = in.take(1, static_cast<size_t>(footer_len));
    if (footer && footer[0] == '\n') {
      std::string_view text(reinterpret_cast<const char*>(footer) + 1,
                            static_cast<size_t>(footer_len) - 1);
      z.footer = std::string(text.substr(0, text.find('\0')));
    }
  }
  z.last_standard_offset = last_standard_offset(z);
  return z;
}

}  // namespace velloran::enterprise
