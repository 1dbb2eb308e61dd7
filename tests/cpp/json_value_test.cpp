#include <gtest/gtest.h>

#include "json/json_value.h"

using velloran::JsonValue;
using velloran::JsonMember;

TEST(JsonValue, IntegersNormaliseToUnsigned) {
  EXPECT_EQ(JsonValue::integer(5).kind(), JsonValue::Kind::UInt);
  EXPECT_EQ(JsonValue::integer(-5).kind(), JsonValue::Kind::Int);
  EXPECT_EQ(JsonValue::integer(0), JsonValue::uint(0));
}

TEST(JsonValue, ObjectKeepsKeysInByteOrder) {
  JsonValue obj = JsonValue::object({});
  for (const char* k : {"b", "a", "B", "_"}) obj.set(k, JsonValue::uint(1));
  std::string keys;
  for (const JsonMember& m : obj.as_object()) keys += m.key;
  EXPECT_EQ(keys, "B_ab");
  obj.set("a", JsonValue::string("x"));
  EXPECT_EQ(obj.as_object().size(), 4u);
  EXPECT_EQ(obj.find("a")->as_string(), "x");
  EXPECT_EQ(obj.find("zz"), nullptr);
}

TEST(JsonValue, CompactText) {
  JsonValue obj = JsonValue::object({});
  obj.set("tag", JsonValue::string("a\"b\\c\n\x01\x7f\xC3\xA9/"));
  obj.set("n", JsonValue::array({JsonValue::uint(1), JsonValue::real(1.0), JsonValue::real(-0.0),
                                 JsonValue::integer(-3), JsonValue::null(),
                                 JsonValue::boolean(true)}));
  EXPECT_EQ(velloran::to_compact_json(obj),
            "{\"n\":[1,1.0,-0.0,-3,null,true],\"tag\":\"a\\\"b\\\\c\\n\\u0001\x7f\xC3\xA9/\"}");
}

TEST(JsonValue, IdentityMatchesCompactText) {
  const JsonValue values[] = {
      JsonValue::uint(1),       JsonValue::real(1.0),      JsonValue::string("1"),
      JsonValue::real(0.0),     JsonValue::real(-0.0),     JsonValue::null(),
      JsonValue::boolean(true), JsonValue::string("true"), JsonValue::integer(-1),
      JsonValue::array({}),     JsonValue::object({}),     JsonValue::string("[]"),
      // Integers whose keys shed high bytes: 0 sheds all, 256 must not
      // meet 1, -256 must not meet -1, and neither side meets the other.
      JsonValue::uint(0),       JsonValue::uint(256),      JsonValue::uint(255),
      JsonValue::integer(-256), JsonValue::integer(-255),  JsonValue::uint(uint64_t{1} << 63),
      JsonValue::integer(INT64_MIN), JsonValue::string(std::string(1, '\0')),
  };
  for (const JsonValue& a : values)
    for (const JsonValue& b : values)
      EXPECT_EQ(velloran::identity_key(a) == velloran::identity_key(b),
                velloran::to_compact_json(a) == velloran::to_compact_json(b))
          << velloran::to_compact_json(a) << " vs " << velloran::to_compact_json(b);
}
