/*
 * Turns a Schema into pretty JSON text or YAML text, walking entities with their fields, then
 * relationships, then constraints, in the model's own order. JSON goes through PrettyJson, which
 * appends to one string and keeps a stack of flags, one per open container, that decides commas
 * and indentation; every begin needs a matching end, and every member needs a key or item call
 * first. YAML goes through YamlEmitter, which feeds events to libyaml and collects its output
 * through a write callback; inside a mapping, scalars must alternate key, value. The yaml_ helpers
 * return at the first failing Status, while allocation failures surface as std::bad_alloc.
 */
#include "schema/export.h"

#include <yaml.h>

#include <climits>
#include <new>
#include <string_view>
#include <vector>

#include "json/json_value.h"
#include "base/status_macros.h"
#include "text/plain_scalar.h"
#include "text/unicode.h"

namespace velloran::schema {

namespace {

// ---- JSON.

class PrettyJson {
 public:
  // Opens a container with no members yet, so its first key or item writes no comma; the deeper
  // stack also deepens the indentation of everything written inside it.
  void begin(char bracket) {
    out_ += bracket;
    has_members_.push_back(false);
  }
  // Pops before the line feed so the closing bracket sits at the parent's indentation; a container
  // that never got a member closes right after its opening bracket, giving "{}" or "[]".
  void end(char bracket) {
    bool had = has_members_.back();
    has_members_.pop_back();
    if (had) newline();
    out_ += bracket;
  }
  // Valid only inside an open object: next_member writes the comma, line feed and indentation,
  // then the quoted key and ": ", leaving the value to the caller's next call.
  void key(std::string_view k) {
    next_member();
    append_json_string(k, out_);
    out_ += ": ";
  }
  void item() { next_member(); }
  void text(std::string_view s) { append_json_string(s, out_); }
  void optional_text(const std::optional<std::string>& s) {
    if (s) {
      text(*s);
    } else {
      out_ += "null";
    }
  }
  void boolean(bool b) { out_ += b ? "true" : "false"; }
  std::string take() { return std::move(out_); }

 private:
  // Needs at least one open container, since it reads the innermost flag; the comma goes before
  // every member but the first.
  void next_member() {
    if (has_members_.back()) out_ += ',';
    has_members_.back() = true;
    newline();
  }
  // Two spaces per open container: a field's key sits inside the top object, "entities", the
  // entity and its "fields", so it gets 8 spaces.
  void newline() {
    out_ += '\n';
    out_.append(2 * has_members_.size(), ' ');
  }

  std::string out_;
  std::vector<bool> has_members_;  // one per open container
};

void json_texts(PrettyJson& w, const std::vector<std::string>& texts) {
  w.begin('[');
  for (const std::string& t : texts) {
    w.item();
    w.text(t);
  }
  w.end(']');
}

// An Enum type becomes a one-key object {"Enum": [values]}; every other kind is written as its
// variant name text.
void json_field(PrettyJson& w, const Field& f) {
  w.begin('{');
  w.key("name");
  w.text(f.name);
  w.key("field_type");
  if (f.field_type.kind == FieldType::Kind::Enum) {
    w.begin('{');
    w.key("Enum");
    json_texts(w, f.field_type.enum_values);
    w.end('}');
  } else {
    w.text(field_type_name(f.field_type.kind));
  }
  w.key("nullable");
  w.boolean(f.nullable);
  w.key("unique");
  w.boolean(f.unique);
  w.key("constraints");
  json_texts(w, f.constraints);
  w.end('}');
}

// Each field is written under its map key, with its own name again inside the field object; an
// absent primary key becomes null.
void json_entity(PrettyJson& w, const Entity& e) {
  w.begin('{');
  w.key("name");
  w.text(e.name);
  w.key("fields");
  w.begin('{');
  for (const auto& [name, field] : e.fields) {
    w.key(name);
    json_field(w, field);
  }
  w.end('}');
  w.key("primary_key");
  w.optional_text(e.primary_key);
  w.end('}');
}

void json_relationship(PrettyJson& w, const Relationship& r) {
  w.begin('{');
  w.key("from_entity");
  w.text(r.from_entity);
  w.key("to_entity");
  w.text(r.to_entity);
  w.key("from_field");
  w.text(r.from_field);
  w.key("to_field");
  w.text(r.to_field);
  w.key("cardinality");
  w.text(cardinality_name(r.cardinality));
  w.end('}');
}

void json_constraint(PrettyJson& w, const Constraint& c) {
  w.begin('{');
  w.key("constraint_type");
  w.text(constraint_type_name(c.constraint_type));
  w.key("entity");
  w.text(c.entity);
  w.key("field");
  w.optional_text(c.field);
  w.key("value");
  w.text(c.value);
  w.end('}');
}

// ---- YAML.

// The style to ask libyaml for, so that every text reads back as a text:
// words a YAML reader would take for null, a boolean or a number are
// quoted; texts with line feeds become literal blocks. libyaml may still
// quote more strongly when the requested style cannot carry the text.
yaml_scalar_style_t style_for(std::string_view s) {
  // A line feed anywhere wins over the plain-scalar check, so a multi-line text becomes a literal
  // block even if its lines look like numbers.
  if (s.find('\n') != std::string_view::npos) return YAML_LITERAL_SCALAR_STYLE;
  return text::classify_plain_scalar(s).kind == text::PlainScalar::Kind::Text
             ? YAML_ANY_SCALAR_STYLE
             : YAML_SINGLE_QUOTED_SCALAR_STYLE;
}

class YamlEmitter {
 public:
  // The write callback receives this object's address, which is why copying is deleted; a width of
  // -1 turns off line folding, and Unicode mode leaves non-ASCII characters unescaped.
  YamlEmitter() {
    if (!yaml_emitter_initialize(&em_)) throw std::bad_alloc();
    yaml_emitter_set_output(&em_, &YamlEmitter::write, this);
    yaml_emitter_set_unicode(&em_, 1);
    yaml_emitter_set_width(&em_, -1);
  }
  ~YamlEmitter() { yaml_emitter_delete(&em_); }
  YamlEmitter(const YamlEmitter&) = delete;
  YamlEmitter& operator=(const YamlEmitter&) = delete;

  // Stream start, then an implicit document start, so libyaml need not write a "---" marker.
  Status begin_document() {
    yaml_event_t e;
    yaml_stream_start_event_initialize(&e, YAML_UTF8_ENCODING);
    VL_RETURN_IF_ERROR(emit(e));
    if (!yaml_document_start_event_initialize(&e, nullptr, nullptr, nullptr, 1))
      throw std::bad_alloc();
    return emit(e);
  }
  // No stream end: libyaml writes out everything it holds at document end.
  Status end_document() {
    yaml_event_t e;
    yaml_document_end_event_initialize(&e, 1);
    return emit(e);
  }
  Status begin_mapping() {
    yaml_event_t e;
    if (!yaml_mapping_start_event_initialize(&e, nullptr, nullptr, 1, YAML_ANY_MAPPING_STYLE))
      throw std::bad_alloc();
    return emit(e);
  }
  Status end_mapping() {
    yaml_event_t e;
    yaml_mapping_end_event_initialize(&e);
    return emit(e);
  }
  // `tag` (written when given) or none.
  Status begin_sequence(const char* tag) {
    // With a tag the implicit flag is 0, so libyaml must write it (as "!Enum" for enum values);
    // without one the flag is 1.
    yaml_event_t e;
    auto* t = reinterpret_cast<const yaml_char_t*>(tag);
    if (!yaml_sequence_start_event_initialize(&e, nullptr, t, tag ? 0 : 1,
                                              YAML_ANY_SEQUENCE_STYLE))
      throw std::bad_alloc();
    return emit(e);
  }
  Status end_sequence() {
    yaml_event_t e;
    yaml_sequence_end_event_initialize(&e);
    return emit(e);
  }
  // text() picks a style so the value reads back as text; word() is always plain and serves the
  // null and boolean literals, which must read back as those values.
  Status text(std::string_view s) { return scalar(s, style_for(s)); }
  Status word(std::string_view s) { return scalar(s, YAML_PLAIN_SCALAR_STYLE); }

  std::string take() { return std::move(out_); }

 private:
  Status scalar(std::string_view s, yaml_scalar_style_t style) {
    // libyaml counts a scalar's length in an int.
    if (s.size() > static_cast<size_t>(INT_MAX)) return Error{"text too long for the YAML emitter"};
    if (!text::is_valid_utf8(s)) return Error{"text is not valid UTF-8"};
    yaml_event_t e;
    if (!yaml_scalar_event_initialize(&e, nullptr, nullptr,
                                      reinterpret_cast<const yaml_char_t*>(s.data()),
                                      static_cast<int>(s.size()), 1, 1, style))
      throw std::bad_alloc();
    return emit(e);
  }

  // libyaml takes over the event and frees its content whether emitting succeeds or not, so
  // callers never delete it. A libyaml memory error or a failed append in write() is rethrown as
  // std::bad_alloc; any other failure becomes an Error with libyaml's problem text.
  Status emit(yaml_event_t& e) {
    if (yaml_emitter_emit(&em_, &e)) return Status::Ok();
    if (em_.error == YAML_MEMORY_ERROR || out_of_memory_) throw std::bad_alloc();
    return Error{em_.problem ? em_.problem : "YAML emitter error"};
  }

  // Catches std::bad_alloc so it never crosses libyaml's C code; returning 0 makes libyaml report
  // a writer error, which emit() turns back into std::bad_alloc through the flag.
  static int write(void* data, unsigned char* buffer, size_t size) {
    auto* self = static_cast<YamlEmitter*>(data);
    try {
      self->out_.append(reinterpret_cast<const char*>(buffer), size);
      return 1;
    } catch (const std::bad_alloc&) {
      self->out_of_memory_ = true;
      return 0;
    }
  }

  yaml_emitter_t em_;
  std::string out_;
  bool out_of_memory_ = false;
};

Status yaml_texts(YamlEmitter& y, const std::vector<std::string>& texts, const char* tag) {
  VL_RETURN_IF_ERROR(y.begin_sequence(tag));
  for (const std::string& t : texts) VL_RETURN_IF_ERROR(y.text(t));
  return y.end_sequence();
}

Status yaml_optional_text(YamlEmitter& y, const std::optional<std::string>& s) {
  // An absent value is the plain word null, while a present text "null" goes through text() and is
  // quoted, so the two read back differently.
  return s ? y.text(*s) : y.word("null");
}

Status yaml_field(YamlEmitter& y, const Field& f) {
  VL_RETURN_IF_ERROR(y.begin_mapping());
  VL_RETURN_IF_ERROR(y.text("name"));
  VL_RETURN_IF_ERROR(y.text(f.name));
  VL_RETURN_IF_ERROR(y.text("field_type"));
  if (f.field_type.kind == FieldType::Kind::Enum) {
    VL_RETURN_IF_ERROR(yaml_texts(y, f.field_type.enum_values, "!Enum"));
  } else {
    VL_RETURN_IF_ERROR(y.text(field_type_name(f.field_type.kind)));
  }
  VL_RETURN_IF_ERROR(y.text("nullable"));
  VL_RETURN_IF_ERROR(y.word(f.nullable ? "true" : "false"));
  VL_RETURN_IF_ERROR(y.text("unique"));
  VL_RETURN_IF_ERROR(y.word(f.unique ? "true" : "false"));
  VL_RETURN_IF_ERROR(y.text("constraints"));
  VL_RETURN_IF_ERROR(yaml_texts(y, f.constraints, nullptr));
  return y.end_mapping();
}

Status yaml_entity(YamlEmitter& y, const Entity& e) {
  VL_RETURN_IF_ERROR(y.begin_mapping());
  VL_RETURN_IF_ERROR(y.text("name"));
  VL_RETURN_IF_ERROR(y.text(e.name));
  VL_RETURN_IF_ERROR(y.text("fields"));
  VL_RETURN_IF_ERROR(y.begin_mapping());
  for (const auto& [name, field] : e.fields) {
    VL_RETURN_IF_ERROR(y.text(name));
    VL_RETURN_IF_ERROR(yaml_field(y, field));
  }
  VL_RETURN_IF_ERROR(y.end_mapping());
  VL_RETURN_IF_ERROR(y.text("primary_key"));
  VL_RETURN_IF_ERROR(yaml_optional_text(y, e.primary_key));
  return y.end_mapping();
}

// The values view r's own strings and the static names, valid for this call; the table fixes the
// same key order as json_relationship.
Status yaml_relationship(YamlEmitter& y, const Relationship& r) {
  const std::pair<const char*, std::string_view> entries[] = {
      {"from_entity", r.from_entity}, {"to_entity", r.to_entity},
      {"from_field", r.from_field},   {"to_field", r.to_field},
      {"cardinality", cardinality_name(r.cardinality)}};
  VL_RETURN_IF_ERROR(y.begin_mapping());
  for (const auto& [key, value] : entries) {
    VL_RETURN_IF_ERROR(y.text(key));
    VL_RETURN_IF_ERROR(y.text(value));
  }
  return y.end_mapping();
}

Status yaml_constraint(YamlEmitter& y, const Constraint& c) {
  VL_RETURN_IF_ERROR(y.begin_mapping());
  VL_RETURN_IF_ERROR(y.text("constraint_type"));
  VL_RETURN_IF_ERROR(y.text(constraint_type_name(c.constraint_type)));
  VL_RETURN_IF_ERROR(y.text("entity"));
  VL_RETURN_IF_ERROR(y.text(c.entity));
  VL_RETURN_IF_ERROR(y.text("field"));
  VL_RETURN_IF_ERROR(yaml_optional_text(y, c.field));
  VL_RETURN_IF_ERROR(y.text("value"));
  VL_RETURN_IF_ERROR(y.text(c.value));
  return y.end_mapping();
}

Status yaml_schema(YamlEmitter& y, const Schema& s) {
  VL_RETURN_IF_ERROR(y.begin_mapping());
  VL_RETURN_IF_ERROR(y.text("entities"));
  VL_RETURN_IF_ERROR(y.begin_mapping());
  for (const auto& [name, entity] : s.entities) {
    VL_RETURN_IF_ERROR(y.text(name));
    VL_RETURN_IF_ERROR(yaml_entity(y, entity));
  }
  VL_RETURN_IF_ERROR(y.end_mapping());
  VL_RETURN_IF_ERROR(y.text("relationships"));
  VL_RETURN_IF_ERROR(y.begin_sequence(nullptr));
  for (const Relationship& r : s.relationships) VL_RETURN_IF_ERROR(yaml_relationship(y, r));
  VL_RETURN_IF_ERROR(y.end_sequence());
  VL_RETURN_IF_ERROR(y.text("constraints"));
  VL_RETURN_IF_ERROR(y.begin_sequence(nullptr));
  for (const Constraint& c : s.constraints) VL_RETURN_IF_ERROR(yaml_constraint(y, c));
  VL_RETURN_IF_ERROR(y.end_sequence());
  return y.end_mapping();
}

}  // namespace

std::string to_json_text(const Schema& schema) {
  PrettyJson w;
  w.begin('{');
  w.key("entities");
  w.begin('{');
  for (const auto& [name, entity] : schema.entities) {
    w.key(name);
    json_entity(w, entity);
  }
  w.end('}');
  w.key("relationships");
  w.begin('[');
  for (const Relationship& r : schema.relationships) {
    w.item();
    json_relationship(w, r);
  }
  w.end(']');
  w.key("constraints");
  w.begin('[');
  for (const Constraint& c : schema.constraints) {
    w.item();
    json_constraint(w, c);
  }
  w.end(']');
  w.end('}');
  return w.take();
}

// Any Error stops the walk and discards the partial output; y's destructor frees the emitter
// either way.
Result<std::string> to_yaml_text(const Schema& schema) {
  YamlEmitter y;
  VL_RETURN_IF_ERROR(y.begin_document());
  VL_RETURN_IF_ERROR(yaml_schema(y, schema));
  VL_RETURN_IF_ERROR(y.end_document());
  return y.take();
}

}  // namespace velloran::schema
