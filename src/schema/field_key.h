// A field named by its entity, as constraints and relationships name it.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

namespace velloran::schema {

// (entity name, field name) as written.
struct FieldKey {
  std::string entity;
  std::string field;
  friend bool operator==(const FieldKey&, const FieldKey&) = default;
};
struct FieldKeyHash {
  size_t operator()(const FieldKey& key) const {
    size_t h = std::hash<std::string>()(key.entity);
    return h ^ (std::hash<std::string>()(key.field) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
  }
};
template <class V>
using FieldMap = std::unordered_map<FieldKey, V, FieldKeyHash>;

}  // namespace velloran::schema
