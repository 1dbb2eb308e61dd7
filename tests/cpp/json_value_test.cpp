/*
 * Checks JsonValue's core rules: non-negative integers take the UInt kind, objects keep members
 * sorted by key bytes, compact text and identity keys agree on which values are the same, copies
 * and moves work between any two kinds and onto themselves, and accessors throw rather than
 * convert.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <variant>
#include <vector>

#include "json/json_value.h"
#include "test_support.h"

using velloran::JsonValue;
using velloran::JsonMember;

TEST(JsonValue, IntegersNormaliseToUnsigned) {
  EXPECT_EQ(JsonValue::integer(5).kind(), JsonValue::Kind::UInt);
  EXPECT_EQ(JsonValue::integer(-5).kind(), JsonValue::Kind::Int);
  // integer(0) takes the UInt kind, so it compares equal to uint(0).
  EXPECT_EQ(JsonValue::integer(0), JsonValue::uint(0));
}

TEST(JsonValue, ObjectKeepsKeysInByteOrder) {
  JsonValue obj = JsonValue::object({});
  for (const char* k : {"b", "a", "B", "_"}) obj.set(k, JsonValue::uint(1));
  std::string keys;
  for (const JsonMember& m : obj.as_object()) keys += m.key;
  // Sorted by byte: B (0x42) before _ (0x5F) before a (0x61) before b (0x62), not in insertion
  // order.
  EXPECT_EQ(keys, "B_ab");
  obj.set("a", JsonValue::string("x"));
  // Setting an existing key replaces its value and keeps the count at four.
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
  // For every ordered pair, the identity keys match exactly when the compact texts match, so 1 and
  // 1.0, or 0.0 and -0.0, stay distinct.
  for (const JsonValue& a : values)
    for (const JsonValue& b : values)
      EXPECT_EQ(velloran::identity_key(a) == velloran::identity_key(b),
                velloran::to_compact_json(a) == velloran::to_compact_json(b))
          << velloran::to_compact_json(a) << " vs " << velloran::to_compact_json(b);
}

namespace {
std::vector<JsonValue> one_of_each_kind() {
  JsonValue obj = JsonValue::object({});
  obj.set("k", JsonValue::string(std::string(40, 'o')));  // beyond the short-text buffer
  return {JsonValue::null(),
          JsonValue::boolean(true),
          JsonValue::uint(uint64_t{1} << 63),
          JsonValue::integer(-7),
          JsonValue::real(-0.0),
          JsonValue::string("short"),
          JsonValue::string(std::string(100, 'x')),
          JsonValue::array({JsonValue::uint(1), JsonValue::string(std::string(30, 'y'))}),
          obj};
}
}  // namespace

// Every pair of kinds through copy and move, construction and assignment:
// the target must equal the source's old value, and only equal values
// compare equal.
TEST(JsonValue, CopiesAndMovesBetweenEveryKind) {
  const std::vector<JsonValue> values = one_of_each_kind();
  for (size_t i = 0; i < values.size(); ++i) {
    for (size_t j = 0; j < values.size(); ++j) {
      // The entries differ pairwise, so only the diagonal compares equal.
      EXPECT_EQ(values[i] == values[j], i == j) << i << " " << j;
      JsonValue copied = values[i];
      copied = values[j];
      EXPECT_EQ(copied, values[j]) << i << " <- " << j;
      JsonValue moved = values[i];
      JsonValue source = values[j];
      moved = std::move(source);
      EXPECT_EQ(moved, values[j]) << i << " <- " << j;
      // Constructing from a moved-into value must carry both the value and its kind.
      JsonValue built(std::move(moved));
      EXPECT_EQ(built, values[j]);
      EXPECT_EQ(built.kind(), values[j].kind());
    }
  }
  EXPECT_NE(JsonValue::real(0.0), JsonValue::real(-0.0));
  EXPECT_EQ(JsonValue::real(NAN), JsonValue::real(NAN));  // same bits
}

TEST(JsonValue, AssignmentFromInsideItselfOrItself) {
  JsonValue outer = JsonValue::array(
      {JsonValue::string(std::string(50, 'a')), JsonValue::array({JsonValue::uint(3)})});
  // Moving an element of outer into outer itself: the result must be the element, not whatever is
  // left once the old array is released.
  outer = std::move(outer.as_array()[0]);
  EXPECT_EQ(outer, JsonValue::string(std::string(50, 'a')));

  JsonValue obj = JsonValue::object({});
  obj.set("inner", JsonValue::array({JsonValue::integer(-2)}));
  obj = obj.as_object()[0].value;  // a copy of a member
  EXPECT_EQ(obj, JsonValue::array({JsonValue::integer(-2)}));

  JsonValue& same = obj;
  // Self copy-assignment and self move-assignment must both leave the value unchanged.
  obj = same;
  obj = std::move(same);
  EXPECT_EQ(obj, JsonValue::array({JsonValue::integer(-2)}));
}

TEST(JsonValue, AccessorOfAnotherKindThrows) {
  JsonValue text = JsonValue::string("1");
  EXPECT_THROW(text.as_uint(), std::bad_variant_access);
  EXPECT_THROW(JsonValue::uint(1).as_int(), std::bad_variant_access);
  EXPECT_THROW(JsonValue::null().as_object(), std::bad_variant_access);
  // Accessors do not convert: a UInt 1 has no as_int, and only the matching kind returns its
  // payload.
  EXPECT_EQ(JsonValue::integer(-1).as_int(), -1);
  EXPECT_EQ(JsonValue::real(2.5).as_float(), 2.5);
  EXPECT_TRUE(JsonValue::boolean(true).as_bool());
}
