// JsonValue: the value tree in which generated rows are held.
//
// Kinds: null, boolean, unsigned 64-bit integer, negative signed 64-bit
// integer, 64-bit float, text, array, and object. A non-negative integer is
// always stored as the unsigned kind; the signed kind only ever holds
// negative values. Object members are kept in ascending byte order of their
// keys in one contiguous vector (no map nodes), so a row costs one allocation
// for its members plus whatever its texts need.
//
// A value is a kind byte and a union rather than a std::variant: rows are
// built, moved and freed by the million, and the scalar kinds (most cells)
// then copy or drop eight bytes inline instead of dispatching through a
// table.
#pragma once

#include <bit>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velloran {

class JsonValue;

struct JsonMember;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::vector<JsonMember>;  // ascending byte order of keys

class JsonValue {
 public:
  enum class Kind : uint8_t { Null, Bool, UInt, Int, Float, String, Array, Object };

  // Member functions that touch the union are defined below JsonMember:
  // the object alternative is only complete there.
  JsonValue();  // null
  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue();

  static JsonValue null();
  static JsonValue boolean(bool b);
  static JsonValue uint(uint64_t u);
  // Negative values keep the signed kind; others become unsigned.
  static JsonValue integer(int64_t i);
  static JsonValue real(double d);
  static JsonValue string(std::string s);
  static JsonValue array(JsonArray a);
  // `members` must already be in ascending key order with unique keys.
  static JsonValue object(JsonObject members);

  Kind kind() const;
  bool is_null() const { return kind() == Kind::Null; }
  bool is_number() const {
    return kind() == Kind::UInt || kind() == Kind::Int || kind() == Kind::Float;
  }

  bool as_bool() const;
  uint64_t as_uint() const;
  int64_t as_int() const;
  double as_float() const;
  const std::string& as_string() const;
  std::string& as_string();
  const JsonArray& as_array() const;
  JsonArray& as_array();
  const JsonObject& as_object() const;
  JsonObject& as_object();

  // Accessors of another kind than the value's throw
  // std::bad_variant_access.

  // A number read as a 64-bit float: integers converted to the nearest
  // float, floats unchanged. Only valid when is_number().
  double number_as_double() const;

  // Object look-up by exact key; nullptr when this is no object or the key
  // is absent.
  const JsonValue* find(std::string_view key) const;
  JsonValue* find(std::string_view key);
  // Inserts or replaces a member, keeping key order. This must be an object.
  void set(std::string key, JsonValue value);

  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  // Kinds below String hold everything in bits_.
  bool is_scalar() const { return kind_ < Kind::String; }
  void expect(Kind k) const {
    if (kind_ != k) wrong_kind();
  }
  [[noreturn]] static void wrong_kind();
  // The slow halves of the special members, for texts, arrays and objects.
  void copy_heavy(const JsonValue& other);
  void move_heavy(JsonValue&& other) noexcept;
  void destroy_heavy() noexcept;

  Kind kind_ = Kind::Null;
  union {
    uint64_t bits_ = 0;  // bool as 0/1, integers, the float's bit pattern
    std::string string_;
    JsonArray array_;
    JsonObject object_;
  };
};

struct JsonMember {
  std::string key;
  JsonValue value;
  friend bool operator==(const JsonMember&, const JsonMember&) = default;
};

inline JsonValue::JsonValue() {}
inline JsonValue::JsonValue(const JsonValue& other) : kind_(other.kind_) {
  if (is_scalar()) {
    bits_ = other.bits_;
  } else {
    copy_heavy(other);
  }
}
inline JsonValue::JsonValue(JsonValue&& other) noexcept : kind_(other.kind_) {
  if (is_scalar()) {
    bits_ = other.bits_;
  } else {
    move_heavy(std::move(other));
  }
}
inline JsonValue::~JsonValue() {
  if (!is_scalar()) destroy_heavy();
}
inline JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  if (this == &other) return *this;
  if (other.is_scalar()) {
    uint64_t bits = other.bits_;
    if (!is_scalar()) destroy_heavy();
    kind_ = other.kind_;
    bits_ = bits;
  } else if (is_scalar()) {
    kind_ = other.kind_;
    move_heavy(std::move(other));
  } else {
    // `other` may live inside this value: take it out before letting go.
    JsonValue taken(std::move(other));
    destroy_heavy();
    kind_ = taken.kind_;
    move_heavy(std::move(taken));
  }
  return *this;
}
inline JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this != &other) *this = JsonValue(other);
  return *this;
}

inline JsonValue JsonValue::null() { return JsonValue(); }
inline JsonValue JsonValue::boolean(bool b) {
  JsonValue v;
  v.kind_ = Kind::Bool;
  v.bits_ = b;
  return v;
}
inline JsonValue JsonValue::uint(uint64_t u) {
  JsonValue v;
  v.kind_ = Kind::UInt;
  v.bits_ = u;
  return v;
}
inline JsonValue JsonValue::real(double d) {
  JsonValue v;
  v.kind_ = Kind::Float;
  v.bits_ = std::bit_cast<uint64_t>(d);
  return v;
}
inline JsonValue JsonValue::string(std::string s) {
  JsonValue v;
  v.kind_ = Kind::String;
  new (&v.string_) std::string(std::move(s));
  return v;
}
inline JsonValue::Kind JsonValue::kind() const { return kind_; }
inline bool JsonValue::as_bool() const { return expect(Kind::Bool), bits_ != 0; }
inline uint64_t JsonValue::as_uint() const { return expect(Kind::UInt), bits_; }
inline int64_t JsonValue::as_int() const { return expect(Kind::Int), static_cast<int64_t>(bits_); }
inline double JsonValue::as_float() const {
  return expect(Kind::Float), std::bit_cast<double>(bits_);
}
inline const std::string& JsonValue::as_string() const { return expect(Kind::String), string_; }
inline std::string& JsonValue::as_string() { return expect(Kind::String), string_; }
inline const JsonArray& JsonValue::as_array() const { return expect(Kind::Array), array_; }
inline JsonArray& JsonValue::as_array() { return expect(Kind::Array), array_; }
inline const JsonObject& JsonValue::as_object() const { return expect(Kind::Object), object_; }
inline JsonObject& JsonValue::as_object() { return expect(Kind::Object), object_; }

// Compact JSON text: no white space, object keys in stored order, floats in
// their shortest round-trip form (always with a '.' or an exponent, so a
// float never reads like an integer). Non-finite floats, which no generated
// value holds, are written as null.
std::string to_compact_json(const JsonValue& value);
void append_compact_json(const JsonValue& value, std::string& out);

// Appends `text` as a JSON string literal: quotation mark and backslash
// escaped, \b \t \n \f \r for those controls, \u00XX for other controls,
// everything else (U+007F and non-ASCII included) unchanged.
void append_json_string(std::string_view text, std::string& out);

// Appends a key identifying `value` exactly as its compact JSON text does (1,
// 1.0 and "1" differ; -0.0 and 0.0 differ), but cheaper to make for scalars.
// Appending lets a caller reuse one buffer.
void append_identity_key(const JsonValue& value, std::string& out);
// The same for the string value `text`, without making the value.
void append_text_identity_key(std::string_view text, std::string& out);

}  // namespace velloran
