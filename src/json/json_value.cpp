/*
 * Implements the out-of-line half of JsonValue: the factories that place texts, arrays and objects
 * into the union, the helpers that construct, move and destroy whichever union member kind_ names,
 * object look-up and insertion by binary search over the sorted member vector, equality, compact
 * JSON writing and identity keys. Every path that touches the union first reads kind_, so kind_
 * and the live member must change together. Compact text, equality and identity keys all rely on
 * object members staying in ascending key order, which object() asserts and set() preserves.
 */
#include "json/json_value.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <variant>

namespace velloran {

// Non-negative values go through uint() so that integer(5) and uint(5) are the same value for ==,
// compact text and identity keys; only negatives keep Int, e.g. integer(-3) stores the
// two's-complement bits 0xFFFFFFFFFFFFFFFD.
JsonValue JsonValue::integer(int64_t i) {
  if (i >= 0) return uint(static_cast<uint64_t>(i));
  JsonValue v;
  v.kind_ = Kind::Int;
  v.bits_ = static_cast<uint64_t>(i);
  return v;
}

JsonValue JsonValue::array(JsonArray a) {
  JsonValue v;
  v.kind_ = Kind::Array;
  // Placement new is needed because v is still a null scalar, so no union member but bits_ is live
  // and there is nothing to destroy first; v's destructor later frees array_ because kind_ now
  // says Array.
  new (&v.array_) JsonArray(std::move(a));
  return v;
}

JsonValue JsonValue::object(JsonObject members) {
  // adjacent_find with !(a.key < b.key) stops at the first neighbour pair whose later key is not
  // strictly greater, so it catches both duplicates and wrong order; the check exists only when
  // assert is enabled.
  assert(std::adjacent_find(members.begin(), members.end(), [](const JsonMember& a,
                                                              const JsonMember& b) {
           return !(a.key < b.key);
         }) == members.end());
  JsonValue v;
  v.kind_ = Kind::Object;
  new (&v.object_) JsonObject(std::move(members));
  return v;
}

void JsonValue::wrong_kind() { throw std::bad_variant_access(); }

// kind_ is already other's; this holds no live member yet.
void JsonValue::copy_heavy(const JsonValue& other) {
  // Runs with kind_ already set and no member constructed, so it must construct rather than
  // assign.
  switch (kind_) {
    case Kind::String: new (&string_) std::string(other.string_); break;
    case Kind::Array: new (&array_) JsonArray(other.array_); break;
    case Kind::Object: new (&object_) JsonObject(other.object_); break;
    default: bits_ = other.bits_; break;
  }
}

void JsonValue::move_heavy(JsonValue&& other) noexcept {
  switch (kind_) {
    // The source keeps its kind and a moved-from container, which its own destructor still frees.
    case Kind::String: new (&string_) std::string(std::move(other.string_)); break;
    case Kind::Array: new (&array_) JsonArray(std::move(other.array_)); break;
    case Kind::Object: new (&object_) JsonObject(std::move(other.object_)); break;
    default: bits_ = other.bits_; break;
  }
}

void JsonValue::destroy_heavy() noexcept {
  switch (kind_) {
    case Kind::String: string_.~basic_string(); break;
    case Kind::Array: array_.~JsonArray(); break;
    case Kind::Object: object_.~JsonObject(); break;
    default: break;
  }
  // Resetting to Null makes bits_ the live member again, so the value stays valid and a later
  // destructor or second call finds nothing to free.
  kind_ = Kind::Null;
  bits_ = 0;
}

double JsonValue::number_as_double() const {
  switch (kind()) {
    // Large unsigned values round to the nearest double, e.g. 2^53 + 1 becomes 2^53; a non-number
    // kind ends in as_float, which throws bad_variant_access.
    case Kind::UInt: return static_cast<double>(as_uint());
    case Kind::Int: return static_cast<double>(as_int());
    default: return as_float();
  }
}

namespace {
// A template so the same search returns a const or mutable iterator to match obj; the key is
// compared as a string_view, so no std::string is built for the probe.
template <class Obj>
auto lower_member(Obj& obj, std::string_view key) {
  return std::lower_bound(obj.begin(), obj.end(), key,
                          [](const JsonMember& m, std::string_view k) {
                            return std::string_view(m.key) < k;
                          });
}
}  // namespace

const JsonValue* JsonValue::find(std::string_view key) const {
  if (kind() != Kind::Object) return nullptr;
  const JsonObject& obj = as_object();
  // Binary search, valid only because members are kept in ascending key order; lower_bound lands
  // on the first key not less than `key`, so equality still has to be checked.
  auto it = lower_member(obj, key);
  if (it == obj.end() || it->key != key) return nullptr;
  return &it->value;
}

JsonValue* JsonValue::find(std::string_view key) {
  // Shares the const look-up; the cast only removes the const that std::as_const added to this
  // non-const object.
  return const_cast<JsonValue*>(std::as_const(*this).find(key));
}

void JsonValue::set(std::string key, JsonValue value) {
  // Throws bad_variant_access when this is not an object.
  JsonObject& obj = as_object();
  auto it = lower_member(obj, key);
  if (it != obj.end() && it->key == key) {
    it->value = std::move(value);
  } else {
    // Inserting at the lower bound keeps the order: with keys "a" and "c", setting "b" finds "c"
    // and inserts before it. The insert shifts later members, so it costs linear time.
    obj.insert(it, JsonMember{std::move(key), std::move(value)});
  }
}

bool operator==(const JsonValue& a, const JsonValue& b) {
  using Kind = JsonValue::Kind;
  // Kinds compare first, so UInt 1 and Float 1.0 differ; Int and UInt never hold the same number
  // because integer() sends non-negatives to UInt.
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Kind::String: return a.string_ == b.string_;
    case Kind::Array: return a.array_ == b.array_;
    // Member vectors compare pairwise in order, which matches set equality only because keys are
    // kept sorted.
    case Kind::Object: return a.object_ == b.object_;
    // Floats bitwise, as the texts compare: -0.0 differs from 0.0.
    default: return a.bits_ == b.bits_;
  }
}

void append_json_string(std::string_view text, std::string& out) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // run marks the start of the bytes not yet copied, so unescaped stretches are appended in bulk:
  // for a"b, "a" is copied when the quote is reached, run moves to 2, and "b" is copied after the
  // loop.
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    const char* esc = nullptr;
    switch (c) {
      case '"': esc = "\\\""; break;
      case '\\': esc = "\\\\"; break;
      case '\b': esc = "\\b"; break;
      case '\t': esc = "\\t"; break;
      case '\n': esc = "\\n"; break;
      case '\f': esc = "\\f"; break;
      case '\r': esc = "\\r"; break;
      default:
        // Bytes are read unsigned, so every non-ASCII byte is at least 0x80 and passes through
        // unchanged.
        if (c >= 0x20) continue;
    }
    out.append(text.substr(run, i - run));
    run = i + 1;
    if (esc) {
      out.append(esc);
    } else {
      char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.append(u, 6);
    }
  }
  out.append(text.substr(run));
  out.push_back('"');
}

namespace {
void append_float(double d, std::string& out) {
  // JSON has no literal for infinity or NaN, hence null.
  if (!std::isfinite(d)) {
    out.append("null");
    return;
  }
  char buf[32];
  // Without a format argument to_chars writes the shortest text that reads back as the same
  // double.
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string_view s(buf, r.ptr - buf);
  out.append(s);
  // Integral floats come out without a point, so 100.0 is written "100" and becomes "100.0", and
  // -0.0 becomes "-0.0"; texts such as "1e+21" already carry an exponent and stay as they are.
  if (s.find_first_of(".e") == std::string_view::npos) out.append(".0");
}

template <class Int>
void append_int(Int v, std::string& out) {
  // 24 bytes hold the 20 digits of the largest uint64_t or the sign and 19 digits of the smallest
  // int64_t.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}
}  // namespace

// Recurses once per nesting level; objects are written in stored key order, so equal values always
// produce equal text.
void append_compact_json(const JsonValue& value, std::string& out) {
  using Kind = JsonValue::Kind;
  switch (value.kind()) {
    case Kind::Null: out.append("null"); break;
    case Kind::Bool: out.append(value.as_bool() ? "true" : "false"); break;
    case Kind::UInt: append_int(value.as_uint(), out); break;
    case Kind::Int: append_int(value.as_int(), out); break;
    case Kind::Float: append_float(value.as_float(), out); break;
    case Kind::String: append_json_string(value.as_string(), out); break;
    case Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const JsonValue& v : value.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        append_compact_json(v, out);
      }
      out.push_back(']');
      break;
    }
    case Kind::Object: {
      out.push_back('{');
      bool first = true;
      for (const JsonMember& m : value.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(m.key, out);
        out.push_back(':');
        append_compact_json(m.value, out);
      }
      out.push_back('}');
      break;
    }
  }
}

std::string to_compact_json(const JsonValue& value) {
  std::string out;
  append_compact_json(value, out);
  return out;
}

void append_text_identity_key(std::string_view text, std::string& key) {
  // The same kind byte and raw text that append_identity_key writes for a string value, so a
  // caller holding only text gets an identical key.
  key.push_back(static_cast<char>(JsonValue::Kind::String));
  key.append(text);
}

void append_identity_key(const JsonValue& value, std::string& key) {
  // First byte: the kind. Scalars follow as raw bytes; containers as their
  // compact text. Two values share a key exactly when their compact texts
  // are equal: integer texts never look like float texts, and the float
  // text is a function of the bit pattern (a non-finite float, written as
  // null, shares the key of null). Integers drop their high bytes that only
  // extend the sign (0x00 for the unsigned kind, 0xFF for the negative
  // one), so the keys of small numbers fit a set's slot.
  using Kind = JsonValue::Kind;
  Kind kind = value.kind();
  if (kind == Kind::String) return append_text_identity_key(value.as_string(), key);
  // A non-finite float is written as null in compact text, so it takes the null key too.
  if (kind == Kind::Float && !std::isfinite(value.as_float())) kind = Kind::Null;
  key.push_back(static_cast<char>(kind));
  auto append_trimmed = [&key](uint64_t bits, uint8_t filler) {
    char bytes[8];
    // The bytes are copied in the machine's order and trailing filler bytes are dropped; on a
    // little-endian machine UInt 5 keeps one byte, 05, and Int -1 keeps none, leaving only its
    // kind byte.
    std::memcpy(bytes, &bits, sizeof bytes);
    size_t n = sizeof bytes;
    while (n > 0 && static_cast<uint8_t>(bytes[n - 1]) == filler) --n;
    key.append(bytes, n);
  };
  switch (kind) {
    case Kind::Null: break;
    // A literal digit is enough here: the kind byte already tells Bool apart from numbers.
    case Kind::Bool: key.push_back(value.as_bool() ? '1' : '0'); break;
    case Kind::UInt: append_trimmed(value.as_uint(), 0x00); break;
    case Kind::Int: append_trimmed(static_cast<uint64_t>(value.as_int()), 0xFF); break;
    case Kind::Float: {
      double d = value.as_float();
      // All eight bytes of the bit pattern are kept, so -0.0 and 0.0 differ in their sign bit.
      key.append(reinterpret_cast<const char*>(&d), sizeof d);
      break;
    }
    case Kind::String: break;  // handled above
    case Kind::Array:
    // Containers use their compact text, which escapes nested strings and keeps member order.
    case Kind::Object: append_compact_json(value, key); break;
  }
}

}  // namespace velloran
