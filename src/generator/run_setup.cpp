/*
 * Derives a run's fixed inputs from the schema: an entity order in which parents come before the
 * children that draw from them, per-field indexes of constraints and relationships, and the parent
 * columns that must be kept once their entity is done. prepare_run builds the relationship index
 * first and reads drawn_from out of it, so a child field named by several relationships adds only
 * its last parent. Nothing here draws from the generator, so the result depends only on the
 * schema's contents and order.
 */
#include "generator/run_setup.h"

#include <algorithm>
#include <deque>
#include <unordered_set>


namespace velloran::generator {

std::vector<std::string> topological_order(const schema::Schema& schema) {
  std::unordered_map<std::string, size_t> in_degree;
  // Every entity starts at zero so that an entity no relationship touches is queued at once.
  for (const auto& [name, entity] : schema.entities) in_degree[name] = 0;
  std::unordered_map<std::string, std::vector<std::string>> children;
  for (const schema::Relationship& r : schema.relationships) {
    // Self-references and relationships that name an absent entity add no edge, so they neither
    // delay an entity nor push it into the cycle tail.
    if (r.from_entity == r.to_entity) continue;
    if (!schema.entities.contains(r.from_entity) || !schema.entities.contains(r.to_entity))
      continue;
    children[r.from_entity].push_back(r.to_entity);
    // A repeated relationship adds its edge twice and raises the degree twice; processing the
    // parent lowers it once per edge, so the two stay balanced.
    ++in_degree[r.to_entity];
  }

  std::deque<std::string> queue;
  for (const auto& [name, entity] : schema.entities)
    if (in_degree[name] == 0) queue.push_back(name);

  std::vector<std::string> order;
  order.reserve(schema.entities.size());
  std::unordered_set<std::string> taken;
  while (!queue.empty()) {
    std::string name = std::move(queue.front());
    queue.pop_front();
    // The taken set keeps an entity that was queued more than once from being emitted again.
    if (!taken.insert(name).second) continue;
    order.push_back(name);
    auto it = children.find(name);
    if (it == children.end()) continue;
    for (const std::string& child : it->second) {
      size_t& degree = in_degree[child];
      // The guard keeps the unsigned count from wrapping; a child already at zero is queued again
      // and then dropped by the taken check.
      if (degree > 0) --degree;
      if (degree == 0) queue.push_back(child);
    }
  }
  // Entities whose degree never reached zero sit on or behind a cycle; appending them keeps every
  // entity in the order exactly once.
  for (const auto& [name, entity] : schema.entities)
    if (!taken.contains(name)) order.push_back(name);
  return order;
}

ConstraintIndex index_constraints(const std::vector<schema::Constraint>& constraints) {
  using Type = schema::ConstraintType;
  ConstraintIndex index;
  index.ranges = schema::declared_ranges(constraints);
  for (const schema::Constraint& c : constraints) {
    // Constraints not tied to a field are left out of every index.
    if (!c.field) continue;
    FieldKey key{c.entity, *c.field};
    // Custom constraints are never judged per cell, so only the other kinds join the rule list, in
    // declaration order.
    if (c.constraint_type != Type::Custom) index.rules[key].emplace_back(c);
    switch (c.constraint_type) {
      case Type::Length:
        if (auto r = schema::parse_numeric_range(c.value)) {
          // Both ends are truncated toward zero and clamped to the unsigned range: an end of 5.9
          // becomes 5, and a negative or NaN end becomes 0.
          LengthBounds bounds{truncate_to_u64(r->first), truncate_to_u64(r->second)};
          index.lengths[key] = LengthEntry{bounds, c.value};
        }
        break;
      case Type::Pattern:
        if (auto p = text::Pattern::compile(c.value)) index.patterns[key] = std::move(p);
        break;
      case Type::Range:
      case Type::Custom: break;
    }
  }
  return index;
}

RelationshipIndex index_relationships(const std::vector<schema::Relationship>& relationships) {
  RelationshipIndex index;
  for (const schema::Relationship& r : relationships)
    index.parents[FieldKey{r.to_entity, r.to_field}] = FieldKey{r.from_entity, r.from_field};
  return index;
}

namespace {

// Read from the index, not the relationships: a relationship overridden by a
// later one on the same child field is never drawn from.
std::unordered_map<std::string, std::vector<std::string>> drawn_columns(
    const RelationshipIndex& relationships) {
  std::vector<const FieldKey*> parents;
  parents.reserve(relationships.parents.size());
  // Pointers into the index avoid copying keys just to sort them.
  for (const auto& [child, parent] : relationships.parents) parents.push_back(&parent);
  // The index is unordered; sorting keeps the column order independent of
  // the hash, although nothing drawn depends on it.
  std::sort(parents.begin(), parents.end(), [](const FieldKey* a, const FieldKey* b) {
    // Entity first, then field, both in byte order.
    return a->entity != b->entity ? a->entity < b->entity : a->field < b->field;
  });
  std::unordered_map<std::string, std::vector<std::string>> drawn;
  for (const FieldKey* parent : parents) {
    std::vector<std::string>& fields = drawn[parent->entity];
    // Several children may draw from one parent field; it is listed once.
    if (std::find(fields.begin(), fields.end(), parent->field) == fields.end())
      fields.push_back(parent->field);
  }
  return drawn;
}

}  // namespace

RunSetup prepare_run(const schema::Schema& schema) {
  RunSetup setup{topological_order(schema), index_constraints(schema.constraints),
                 index_relationships(schema.relationships), {}};
  // Filled after construction because it reads the relationship index built just above.
  setup.drawn_from = drawn_columns(setup.relationships);
  return setup;
}

}  // namespace velloran::generator
