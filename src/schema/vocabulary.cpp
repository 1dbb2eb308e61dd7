/*
 * Reads user-written words for field types, cardinalities and constraint types regardless of
 * letter case. Each parser lower-cases the text, keeps that in lowered and sets value only when
 * the lowered text matches a table word; the unknown_ functions build the matching error messages.
 * Enum values are cut from the lowered text, so they come out lower-case.
 */
#include "schema/vocabulary.h"

#include <utility>

#include "text/unicode.h"

namespace velloran::schema {

namespace {
template <class T, size_t N>
std::optional<T> lookup(std::string_view word, const std::pair<const char*, T> (&table)[N]) {
  // A linear scan for an exact match against the lowered word.
  for (const auto& [w, v] : table)
    if (word == w) return v;
  return std::nullopt;
}

// The allowed values of "enum(...)", cut from the lower-cased text.
std::vector<std::string> enum_values(std::string_view s) {
  // Every leading "enum(" and every trailing ')' is stripped, then each comma splits; empty pieces
  // are kept, so "enum(a, b,)" gives "a", "b", "" and "enum()" gives one empty value.
  constexpr std::string_view kOpen = "enum(";
  while (s.substr(0, kOpen.size()) == kOpen) s.remove_prefix(kOpen.size());
  while (!s.empty() && s.back() == ')') s.remove_suffix(1);
  std::vector<std::string> values;
  while (true) {
    size_t comma = s.find(',');
    values.emplace_back(text::trim_white_space(s.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  return values;
}
}  // namespace

Parsed<FieldType> parse_field_type(std::string_view text) {
  using K = FieldType::Kind;
  static const std::pair<const char*, K> kWords[] = {
      {"string", K::String},     {"int", K::Int},         {"integer", K::Int},
      {"float", K::Float},       {"double", K::Float},    {"bool", K::Boolean},
      {"boolean", K::Boolean},   {"datetime", K::DateTime}, {"timestamp", K::DateTime},
      {"uuid", K::Uuid},         {"json", K::Json},
  };
  Parsed<FieldType> out{std::nullopt, text::to_lower(text)};
  if (auto k = lookup(out.lowered, kWords)) {
    out.value = FieldType::of(*k);
  } else if (out.lowered.starts_with("enum(")) {
    out.value = FieldType::enumeration(enum_values(out.lowered));
  }
  return out;
}

Parsed<Cardinality> parse_cardinality(std::string_view text) {
  using C = Cardinality;
  static const std::pair<const char*, C> kWords[] = {
      {"1:1", C::OneToOne},  {"one_to_one", C::OneToOne},     {"1:n", C::OneToMany},
      {"one_to_many", C::OneToMany}, {"n:m", C::ManyToMany}, {"many_to_many", C::ManyToMany},
  };
  Parsed<Cardinality> out{std::nullopt, text::to_lower(text)};
  out.value = lookup(out.lowered, kWords);
  return out;
}

Parsed<ConstraintType> parse_constraint_type(std::string_view text) {
  using T = ConstraintType;
  static const std::pair<const char*, T> kWords[] = {
      {"range", T::Range}, {"length", T::Length}, {"pattern", T::Pattern}, {"custom", T::Custom},
  };
  Parsed<ConstraintType> out{std::nullopt, text::to_lower(text)};
  out.value = lookup(out.lowered, kWords);
  return out;
}

// The message quotes the text exactly as the caller passes it.
Error unknown_field_type(std::string_view text) {
  return Error{"Unknown field type: " + std::string(text)};
}
Error unknown_cardinality(std::string_view text) {
  return Error{"Unknown cardinality: " + std::string(text)};
}
Error unknown_constraint_type(std::string_view text) {
  return Error{"Unknown constraint type: " + std::string(text)};
}

}  // namespace velloran::schema
