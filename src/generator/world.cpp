#include "generator/world.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <deque>
#include <limits>
#include <new>
#include <stdexcept>
#include <unordered_set>

#include "generator/numeric_range.h"

namespace velloran::generator {

size_t FieldKeyHash::operator()(const FieldKey& key) const {
  size_t h = std::hash<std::string>()(key.entity);
  return h ^ (std::hash<std::string>()(key.field) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
}

std::vector<std::string> topological_order(const schema::Schema& schema) {
  std::unordered_map<std::string, size_t> in_degree;
  for (const auto& [name, entity] : schema.entities) in_degree[name] = 0;
  std::unordered_map<std::string, std::vector<std::string>> children;
  for (const schema::Relationship& r : schema.relationships) {
    if (r.from_entity == r.to_entity) continue;
    if (!schema.entities.contains(r.from_entity) || !schema.entities.contains(r.to_entity))
      continue;
    children[r.from_entity].push_back(r.to_entity);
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
    if (!taken.insert(name).second) continue;
    order.push_back(name);
    auto it = children.find(name);
    if (it == children.end()) continue;
    for (const std::string& child : it->second) {
      size_t& degree = in_degree[child];
      if (degree > 0) --degree;
      if (degree == 0) queue.push_back(child);
    }
  }
  for (const auto& [name, entity] : schema.entities)
    if (!taken.contains(name)) order.push_back(name);
  return order;
}

ConstraintIndex index_constraints(const std::vector<schema::Constraint>& constraints) {
  using Type = schema::ConstraintType;
  ConstraintIndex index;
  for (const schema::Constraint& c : constraints) {
    if (!c.field) continue;
    FieldKey key{c.entity, *c.field};
    if (c.constraint_type != Type::Custom) index.rules[key].emplace_back(c);
    switch (c.constraint_type) {
      case Type::Range:
        if (auto r = parse_numeric_range(c.value)) index.ranges[key] = RangeEntry{*r, c.value};
        break;
      case Type::Length:
        if (auto r = parse_numeric_range(c.value)) {
          LengthBounds bounds{truncate_to_u64(r->first), truncate_to_u64(r->second)};
          index.lengths[key] = LengthEntry{bounds, c.value};
        }
        break;
      case Type::Pattern:
        if (auto p = compile_pattern(c.value)) index.patterns[key] = std::move(p);
        break;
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

RunSetup prepare_run(const schema::Schema& schema) {
  return RunSetup{topological_order(schema), index_constraints(schema.constraints),
                  index_relationships(schema.relationships)};
}

JsonValue rewrite_repeated_value(const JsonValue& value, uint64_t n) {
  using Kind = JsonValue::Kind;
  auto as_float = [](double d) { return std::isfinite(d) ? JsonValue::real(d) : JsonValue::null(); };
  switch (value.kind()) {
    case Kind::Int:
      return JsonValue::integer(static_cast<int64_t>(static_cast<uint64_t>(value.as_int()) + n + 1));
    case Kind::UInt:
      if (value.as_uint() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return JsonValue::integer(static_cast<int64_t>(value.as_uint() + n + 1));
      return as_float(static_cast<double>(value.as_uint()) + static_cast<double>(n) + 1.0);
    case Kind::Float: return as_float(value.as_float() + static_cast<double>(n) + 1.0);
    case Kind::String: return JsonValue::string(value.as_string() + "-" + std::to_string(n + 1));
    default: return value;
  }
}

namespace {

template <class V>
const V* find_entry(const FieldMap<V>& map, const FieldKey& key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// The parent field's value in each parent row, when the parent is finished.
std::shared_ptr<const std::vector<JsonValue>> candidates_for(
    const FieldKey& key, const RelationshipIndex& relationships, const EntityRows& finished) {
  const FieldKey* parent = find_entry(relationships.parents, key);
  if (parent == nullptr) return nullptr;
  auto rows = finished.find(parent->entity);
  if (rows == finished.end()) return nullptr;
  auto list = std::make_shared<std::vector<JsonValue>>();
  list->reserve(rows->second.size());
  for (const Row& row : rows->second)
    if (const JsonValue* v = row.find(parent->field)) list->push_back(*v);
  return list;
}

Error limit_error(ValueRecipe::Limit limit, const FieldKey& key, const ConstraintIndex& index) {
  if (limit == ValueRecipe::Limit::LengthTooLong) {
    return Error{"cannot pad " + key.entity + "." + key.field + " to the length " +
                 find_entry(index.lengths, key)->text + ": texts are limited to " +
                 std::to_string(kMaxPaddedLength) + " bytes"};
  }
  return Error{"cannot draw a value for " + key.entity + "." + key.field + " from the range " +
               find_entry(index.ranges, key)->text};
}

}  // namespace

Result<EntityPlan> EntityPlan::make(const std::string& entity_name,
                                    const schema::OrderedMap<schema::Field>& fields,
                                    const ConstraintIndex& constraints,
                                    const RelationshipIndex& relationships,
                                    const EntityRows& finished) {
  EntityPlan plan;
  std::vector<std::string> keys;
  keys.reserve(fields.size());
  for (const auto& [name, field] : fields) keys.push_back(name);
  std::sort(keys.begin(), keys.end());
  plan.empty_row_.reserve(keys.size());
  for (std::string& key : keys) plan.empty_row_.push_back(JsonMember{std::move(key), JsonValue()});

  plan.fields_.reserve(fields.size());
  for (const auto& [name, field] : fields) {
    FieldKey key{entity_name, name};
    auto candidates = candidates_for(key, relationships, finished);
    auto pattern_entry = find_entry(constraints.patterns, key);
    std::shared_ptr<const re2::RE2> pattern = pattern_entry ? *pattern_entry : nullptr;
    std::optional<NumericRange> range;
    if (auto r = find_entry(constraints.ranges, key)) range = r->bounds;
    std::optional<LengthBounds> length;
    if (auto l = find_entry(constraints.lengths, key)) length = l->bounds;
    std::span<const JsonValue> list;
    if (candidates) list = *candidates;
    std::vector<CellRule> rules;
    if (auto r = find_entry(constraints.rules, key)) rules = *r;

    ValueRecipe recipe(field, range, length, pattern.get(), list);
    if (recipe.limit() != ValueRecipe::Limit::None)
      return limit_error(recipe.limit(), key, constraints);
    auto slot = std::lower_bound(plan.empty_row_.begin(), plan.empty_row_.end(), name,
                                 [](const JsonMember& m, const std::string& k) { return m.key < k; });
    plan.fields_.push_back(FieldPlan{static_cast<size_t>(slot - plan.empty_row_.begin()),
                                     field.nullable, field.unique, std::move(candidates),
                                     std::move(pattern), std::move(recipe), std::move(rules)});
  }
  return plan;
}

JsonValue EntityPlan::unique_value(const FieldPlan& field, JsonValue value, SeededRng& rng,
                                   IdentitySet& seen, std::string& key, bool& repeated) const {
  auto key_of = [&key](const JsonValue& v) -> std::string_view {
    key.clear();
    append_identity_key(v, key);
    return key;
  };
  // Asking by inserting: a value found new is in the set at once, and one
  // found taken leaves the set (and the n of a rewrite) as it was.
  bool taken = !seen.insert(key_of(value));
  for (int retry = 0; retry < 20 && taken; ++retry) {
    value = field.recipe.draw(rng);
    taken = !seen.insert(key_of(value));
  }
  repeated = false;
  if (taken) {
    value = rewrite_repeated_value(value, seen.size());
    repeated = !seen.insert(key_of(value));
  }
  return value;
}

// A text value of a unique field: the same draws and result as
// unique_value. Each retry is drawn into one reused buffer, and a numbered
// text already known to be taken (or to fail the Pattern) is decided by its
// number without building or looking it up; only the final text is
// allocated.
JsonValue EntityPlan::unique_text(const FieldPlan& field, SeededRng& rng, IdentitySet& seen,
                                  SeenValues& scratch, SeenValues::CodeStates* states,
                                  bool& repeated) const {
  enum : uint8_t { kTaken = 1, kJudged = 2, kMatches = 4 };
  const ValueRecipe& recipe = field.recipe;
  std::string& text = scratch.text;
  std::string& key = scratch.scratch;
  // Asked by inserting, as in unique_value: the attempt that ends the
  // retries has put its text in the set already.
  auto taken_now = [&]() {
    key.assign(1, static_cast<char>(JsonValue::Kind::String));
    key.append(text);
    return !seen.insert(key);
  };
  auto mark_taken = [&](uint8_t& st) {
    if (st & kTaken) return;
    st |= kTaken;
    ++states->taken;
  };
  // After the last attempt failed: the text of that attempt, rewritten.
  auto rewritten = [&]() {
    JsonValue value = rewrite_repeated_value(JsonValue::string(text), seen.size());
    key.clear();
    append_identity_key(value, key);
    repeated = !seen.insert(key);
    return value;
  };
  if (states != nullptr && states->taken == states->by_code.size()) {
    // Every numbered text is taken, so all 21 attempts fail whatever they
    // draw; only the last one's text is needed.
    recipe.skip_codes(rng, 20);
    recipe.text_of(recipe.draw_code(rng), text);
    recipe.fix_length(text);
    return rewritten();
  }

  uint8_t* state = nullptr;  // of the last attempt's text, when numbered
  uint32_t unbuilt = UINT32_MAX;  // code whose text `text` does not hold yet
  auto attempt = [&]() -> bool {
    state = nullptr;
    unbuilt = UINT32_MAX;
    if (states == nullptr) {
      recipe.draw_text(rng, text);
      return taken_now();
    }
    uint32_t code = recipe.draw_code(rng);
    uint8_t& st = states->by_code[code];
    bool built = false;
    if (!(st & kJudged)) {
      recipe.text_of(code, text);
      built = true;
      st |= kJudged | (recipe.matches_pattern(text) ? kMatches : 0);
    }
    if (!(st & kMatches)) {
      recipe.replace_unmatched(rng, text);
      recipe.fix_length(text);
      return taken_now();
    }
    state = &st;
    if (st & kTaken) {
      if (!built) unbuilt = code;
      return true;
    }
    if (!built) recipe.text_of(code, text);
    recipe.fix_length(text);
    if (!taken_now()) return false;
    mark_taken(st);
    return true;
  };

  bool taken = attempt();
  for (int retry = 0; retry < 20 && taken; ++retry) taken = attempt();
  if (taken) {
    if (unbuilt != UINT32_MAX) {
      recipe.text_of(unbuilt, text);
      recipe.fix_length(text);
    }
    return rewritten();
  }
  repeated = false;
  if (state != nullptr) mark_taken(*state);
  return JsonValue::string(text);
}

void EntityPlan::reserve(SeenValues& seen, uint64_t rows) const {
  // Larger sets grow as needed rather than claim their memory up front.
  constexpr uint64_t kMaxReserved = uint64_t{1} << 22;
  prepare(seen);
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].unique) seen.by_field[i].reserve(std::min(rows, kMaxReserved));
}

void EntityPlan::prepare(SeenValues& seen) const {
  // Numbered texts beyond this are looked up one by one instead.
  constexpr uint32_t kMaxCodes = uint32_t{1} << 17;
  if (seen.by_field.size() >= fields_.size()) return;
  seen.by_field.resize(fields_.size());
  seen.code_states.resize(fields_.size());
  for (size_t i = 0; i < fields_.size(); ++i) {
    uint32_t codes = fields_[i].recipe.text_codes();
    if (fields_[i].unique && codes > 0 && codes <= kMaxCodes)
      seen.code_states[i].by_code.assign(codes, 0);
  }
}

// Evaluation's view of one cell: a null counts only in a field that is not
// nullable; a non-null value counts as a repeat when generation found its
// key taken (a null's key never equals a non-null value's, so the nulls
// generation tracks and evaluation skips change no other answer) and once
// per constraint it breaks.
void EntityPlan::tally_value(const FieldPlan& field, const JsonValue& value, bool repeated,
                             EntityTally& tally) const {
  if (value.is_null()) {
    tally.null_violations += !field.nullable;
    return;
  }
  tally.uniqueness_violations += repeated;
  for (const CellRule& rule : field.rules)
    tally.constraint_violations += rule.violated_by(value).value_or(false);
}

Row EntityPlan::make_row(SeededRng& rng, SeenValues& seen, EntityTally* tally) const {
  JsonObject members = empty_row_;
  prepare(seen);
  for (size_t i = 0; i < fields_.size(); ++i) {
    const FieldPlan& field = fields_[i];
    // A null from the null chance is final: no value, no uniqueness.
    if (field.nullable && rng.chance(0.05)) continue;
    JsonValue value;
    bool repeated = false;
    if (!field.unique) {
      value = field.recipe.draw(rng);
    } else if (field.recipe.draws_text()) {
      SeenValues::CodeStates& states = seen.code_states[i];
      value = unique_text(field, rng, seen.by_field[i], seen,
                          states.by_code.empty() ? nullptr : &states,
                          repeated);
    } else {
      value = unique_value(field, field.recipe.draw(rng), rng, seen.by_field[i], seen.scratch,
                           repeated);
    }
    if (tally) tally_value(field, value, repeated, *tally);
    members[field.slot].value = std::move(value);
  }
  return JsonValue::object(std::move(members));
}

Result<Row> generate_row(SeededRng& rng, const std::string& entity_name,
                         const schema::OrderedMap<schema::Field>& fields,
                         const ConstraintIndex& constraints,
                         const RelationshipIndex& relationships, const EntityRows& finished,
                         SeenValues& seen) {
  Result<EntityPlan> plan =
      EntityPlan::make(entity_name, fields, constraints, relationships, finished);
  if (!plan.ok()) return std::move(plan).error();
  return plan->make_row(rng, seen);
}

Status reserve_rows(RowList& rows, uint64_t count, std::string_view entity) {
  // Beyond the address space of any machine this runs on; refusing here
  // keeps the allocator from being asked at all.
  constexpr uint64_t kMaxRows = (uint64_t{1} << 47) / sizeof(Row);
  auto refuse = [&] {
    return Error{"cannot hold " + std::to_string(count) + " rows for entity " +
                 std::string(entity)};
  };
  if (count > kMaxRows) return refuse();
  try {
    rows.reserve(static_cast<size_t>(count));
  } catch (const std::length_error&) {
    return refuse();
  } catch (const std::bad_alloc&) {
    return refuse();
  }
  return Status::Ok();
}

int64_t monotonic_now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

uint64_t elapsed_ms_since(int64_t start_ns) {
  int64_t now = monotonic_now_ns();
  return now > start_ns ? static_cast<uint64_t>(now - start_ns) / 1'000'000 : 0;
}

Result<GeneratedWorld> WorldGenerator::generate(uint64_t num_records, uint64_t seed) const {
  int64_t start = monotonic_now_ns();
  if (Status valid = schema_.validate_joined(); !valid.ok()) return std::move(valid).error();
  SeededRng rng(seed);
  RunSetup setup = prepare_run(schema_);

  GeneratedWorld world;
  world.seed = seed;
  auto tally = std::make_shared<GenerationTally>();
  tally->rows_per_entity = num_records;
  QualityReport& report = tally->report;
  for (const std::string& name : setup.order) {
    const schema::Entity& entity = *schema_.entities.find(name);
    RowList rows;
    if (Status room = reserve_rows(rows, num_records, name); !room.ok())
      return std::move(room).error();
    if (num_records > 0) {
      Result<EntityPlan> plan = EntityPlan::make(name, entity.fields, setup.constraints,
                                                 setup.relationships, world.entities);
      if (!plan.ok()) return std::move(plan).error();
      SeenValues seen;
      plan->reserve(seen, num_records);
      EntityTally counts;
      for (uint64_t i = 0; i < num_records; ++i)
        rows.push_back(plan->make_row(rng, seen, &counts));
      report.null_violations += counts.null_violations;
      report.uniqueness_violations += counts.uniqueness_violations;
      report.constraint_violations += counts.constraint_violations;
    }
    report.total_checks += static_cast<uint64_t>(rows.size()) * entity.fields.size();
    world.record_count += rows.size();
    world.entities.emplace(name, std::move(rows));
    world.order.push_back(name);
  }
  report.fidelity_score = fidelity_of(report);
  tally->schema = schema_.clone();
  world.tally = std::move(tally);
  world.generation_time_ms = elapsed_ms_since(start);
  return world;
}

}  // namespace velloran::generator
