// JsonValue: the value tree in which generated rows are held.
//
// Kinds: null, boolean, unsigned 64-bit integer, negative signed 64-bit
// integer, 64-bit float, text, array, and object. A non-negative integer is
// always stored as the unsigned kind; the signed kind only ever holds
// negative values. Object members are kept in ascending byte order of their
// keys in one contiguous vector (no map nodes), so a row costs one allocation
// for its members plus whatever its texts need.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velloran {

class JsonValue;

struct JsonMember;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::vector<JsonMember>;  // ascending byte order of keys

class JsonValue {
 public:
  enum class Kind : uint8_t { Null, Bool, UInt, Int, Float, String, Array, Object };

  JsonValue() = default;  // null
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

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_number() const {
    return kind() == Kind::UInt || kind() == Kind::Int || kind() == Kind::Float;
  }

  bool as_bool() const { return std::get<1>(v_); }
  uint64_t as_uint() const { return std::get<2>(v_); }
  int64_t as_int() const { return std::get<3>(v_); }
  double as_float() const { return std::get<4>(v_); }
  const std::string& as_string() const { return std::get<5>(v_); }
  const JsonArray& as_array() const { return std::get<6>(v_); }
  JsonArray& as_array() { return std::get<6>(v_); }
  const JsonObject& as_object() const { return std::get<7>(v_); }
  JsonObject& as_object() { return std::get<7>(v_); }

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
  template <int N>
  struct Tag {};
  template <int N, class T>
  JsonValue(Tag<N>, T&& x) : v_(std::in_place_index<N>, std::forward<T>(x)) {}

  std::variant<std::monostate, bool, uint64_t, int64_t, double, std::string, JsonArray,
               JsonObject>
      v_;
};

struct JsonMember {
  std::string key;
  JsonValue value;
  friend bool operator==(const JsonMember&, const JsonMember&) = default;
};

// Defined here, where JsonMember is complete: clang instantiates the
// variant's destructor at an in-class definition that makes a JsonValue.
inline JsonValue JsonValue::null() { return JsonValue(); }
inline JsonValue JsonValue::boolean(bool b) { return JsonValue(Tag<1>{}, b); }
inline JsonValue JsonValue::uint(uint64_t u) { return JsonValue(Tag<2>{}, u); }
inline JsonValue JsonValue::real(double d) { return JsonValue(Tag<4>{}, d); }
inline JsonValue JsonValue::string(std::string s) { return JsonValue(Tag<5>{}, std::move(s)); }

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

// A key identifying a value exactly as its compact JSON text does (1, 1.0 and
// "1" differ; -0.0 and 0.0 differ), but cheaper to make for scalars.
std::string identity_key(const JsonValue& value);

}  // namespace velloran
