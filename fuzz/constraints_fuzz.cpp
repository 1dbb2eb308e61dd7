// libFuzzer target: constraint texts in, rows out.
//
// The input is split at its first line feed into a range text and a pattern.
// Both are attached to a small schema as Range, Length and Pattern
// constraints, and a few rows are generated and evaluated. Beyond "no crash,
// leak or hang" it checks what must hold whatever the texts say: the run
// either fails with a message or gives every row, and an Int field with a
// usable range stays inside it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "schema/numeric_range.h"
#include "generator/world.h"

namespace {

using namespace velloran;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

schema::Schema make_schema(const std::string& range, const std::string& pattern) {
  using K = schema::FieldType::Kind;
  schema::Schema s;
  s.add_entity("t");
  for (auto [name, kind] : {std::pair{"n", K::Int}, {"x", K::Float}, {"title", K::String}})
    (void)s.add_field("t", schema::Field{name, schema::FieldType::of(kind), false, false, {}});
  using C = schema::ConstraintType;
  s.constraints.push_back({C::Range, "t", std::string("n"), range});
  s.constraints.push_back({C::Range, "t", std::string("x"), range});
  s.constraints.push_back({C::Pattern, "t", std::string("title"), pattern});
  // Lengths are capped so that a huge minimum is refused, not attempted.
  s.constraints.push_back({C::Length, "t", std::string("title"), range});
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t nl = input.find('\n');
  std::string range(input.substr(0, nl));
  std::string pattern(nl == std::string_view::npos ? "" : input.substr(nl + 1));

  auto parsed = schema::parse_numeric_range(range);
  // A Length minimum in the millions would make the run slow, not wrong.
  if (parsed && parsed->first > 1e5) return 0;

  generator::WorldGenerator gen(make_schema(range, pattern));
  auto world = gen.generate(4, size);
  if (!world.ok()) {
    if (world.error().message.empty()) fail("empty error message");
    return 0;
  }
  const auto& rows = world->world.entities.at("t");
  if (rows.size() != 4) fail("wrong row count");
  if (parsed && !std::isnan(parsed->first) && parsed->first <= parsed->second &&
      std::fabs(parsed->first) < 1e18 && std::fabs(parsed->second) < 1e18) {
    double lo = std::trunc(parsed->first), hi = std::trunc(parsed->second);
    for (const auto& row : rows) {
      const JsonValue* n = row.find("n");
      if (!n || !n->is_number()) fail("Int cell is not a number");
      double v = n->number_as_double();
      if (v < lo || v > hi) fail("Int value outside its range");
    }
  }
  // The quality counted while the rows were made is what evaluating them
  // afterwards finds.
  if (!(gen.evaluate(world->world) == world->quality)) fail("counted quality differs from evaluation");
  return 0;
}
