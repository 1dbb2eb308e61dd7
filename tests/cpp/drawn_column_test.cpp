#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "generator/drawn_column.h"
#include "json/json_value.h"
#include "rng/seeded_rng.h"

using namespace velloran;
using namespace velloran::generator;
using rng::SeededRng;
using Layout = DrawnColumn::Layout;

namespace {

JsonValue u(uint64_t v) { return JsonValue::uint(v); }
JsonValue i(int64_t v) { return JsonValue::integer(v); }
JsonValue s(std::string v) { return JsonValue::string(std::move(v)); }

struct Case {
  const char* name;
  std::vector<JsonValue> values;
  Layout layout;
};

std::vector<Case> cases() {
  JsonObject obj;
  obj.push_back(JsonMember{"k", u(1)});
  return {
      {"small ids", {u(1), u(2), u(3), u(1000000), u(0)}, Layout::Ints},
      {"int64 limits", {i(INT64_MIN), u(INT64_MAX), i(-1), u(0), i(INT64_MIN + 1)}, Layout::Ints},
      {"negative first", {i(-7), u(3), i(-7)}, Layout::Ints},
      {"above int64, none negative", {u(UINT64_MAX), u(uint64_t{1} << 63), u(5)}, Layout::Ints},
      {"above int64, then a negative", {u(UINT64_MAX), u(2), i(-1)}, Layout::Values},
      {"a negative, then above int64", {i(-5), u(4), u(uint64_t{1} << 63)}, Layout::Values},
      {"one int", {u(9)}, Layout::Ints},
      {"texts",
       {s("abcd"), s(""), s("caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"), s(std::string("a\0b", 3)),
        s(std::string(100, 'x')), s("")},
       Layout::Texts},
      {"one empty text", {s("")}, Layout::Texts},
      {"ints, then a text", {u(1), u(2), s("3")}, Layout::Values},
      {"a text, then an int", {s("1"), u(2)}, Layout::Values},
      {"ints, then a null", {u(1), i(-2), JsonValue::null(), u(4)}, Layout::Values},
      {"texts, then a null", {s("ab"), JsonValue::null(), s("cd")}, Layout::Values},
      {"a null first", {JsonValue::null(), u(1)}, Layout::Values},
      {"floats", {JsonValue::real(1.5), JsonValue::real(-0.0), JsonValue::real(0.0)},
       Layout::Values},
      {"an int, then a float of the same number", {u(1), JsonValue::real(1.0)}, Layout::Values},
      {"other kinds", {JsonValue::boolean(true), JsonValue::object(obj), JsonValue::array({u(1)})},
       Layout::Values},
  };
}

// A column as the run driver makes it: reserved for its rows, then filled.
DrawnColumn reserved_column(const std::vector<JsonValue>& values) {
  DrawnColumnBuilder builder;
  EXPECT_TRUE(builder.reserve(values.size()));
  for (const JsonValue& v : values) EXPECT_TRUE(builder.add(v));
  return builder.finish();
}

}  // namespace

// Whatever the layout, a column gives back each value with its kind, and a
// draw takes the same words and gives the same value as picking
// below32(size) from the plain list of values.
TEST(DrawnColumn, GivesWhatThePlainListGave) {
  for (const Case& c : cases()) {
    for (bool reserved : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (reserved ? " (reserved)" : ""));
      const DrawnColumn column = reserved ? reserved_column(c.values) : DrawnColumn::of(c.values);
      EXPECT_EQ(column.layout(), c.layout);
      ASSERT_EQ(column.size(), c.values.size());
      for (size_t k = 0; k < c.values.size(); ++k) EXPECT_EQ(column.at(k), c.values[k]) << k;

      const uint32_t n = static_cast<uint32_t>(c.values.size());
      SeededRng plain(11), drawn(11), into(11);
      JsonValue cell;
      for (int row = 0; row < 200; ++row) {
        const JsonValue& want = c.values[plain.below32(n)];
        EXPECT_EQ(column.draw(drawn), want) << row;
        // The cell keeps the previous row's value, as a row's cell does,
        // except now and then a null or an int in place of a text.
        if (row % 7 == 3) cell = JsonValue::null();
        if (row % 11 == 5) cell = u(77);
        column.draw_into(into, cell);
        ASSERT_EQ(cell, want) << row;
      }
      const uint32_t next = plain.draw32();
      EXPECT_EQ(drawn.draw32(), next);
      EXPECT_EQ(into.draw32(), next);
    }
  }
}

TEST(DrawnColumn, NoValuesIsAnEmptyColumn) {
  EXPECT_TRUE(DrawnColumn::of({}).empty());
  DrawnColumnBuilder builder;
  ASSERT_TRUE(builder.reserve(1000));
  DrawnColumn column = builder.finish();
  EXPECT_TRUE(column.empty());
  EXPECT_EQ(column.layout(), Layout::Empty);
}

// A column moved to Values part way, then reused: finish leaves the builder
// as new, so the next column settles its own layout.
TEST(DrawnColumn, ABuilderStartsAfreshAfterFinish) {
  DrawnColumnBuilder builder;
  ASSERT_TRUE(builder.reserve(4));
  for (const JsonValue& v : {u(UINT64_MAX), i(-1)}) ASSERT_TRUE(builder.add(v));
  EXPECT_EQ(builder.finish().layout(), Layout::Values);
  for (const JsonValue& v : {i(-1), i(-2)}) ASSERT_TRUE(builder.add(v));
  DrawnColumn ints = builder.finish();
  EXPECT_EQ(ints.layout(), Layout::Ints);
  EXPECT_EQ(ints.at(1), i(-2));
}
