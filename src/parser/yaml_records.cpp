/*
 * Reads one schema document into YamlSchema records by walking the flat event list from
 * parse_first_document by index, never through libyaml's parser. take_node turns the event at a
 * position into a Node, following an alias to its anchored event, and moves the position past it
 * using the partner index of collection starts. read_record matches mapping keys against a fixed
 * Member table, sets one bit per member seen, and then reports missing required members. Every
 * error carries the node's Path, built as a chain on the stack, plus a place from the event's
 * mark. repetitions_ and depth_ are shared by the whole read.
 */
#include "parser/yaml_records.h"

#include <cstdint>
#include <span>
#include <utility>

#include "parser/yaml_events.h"
#include "text/number_format.h"
#include "base/status_macros.h"
#include "text/plain_scalar.h"

namespace velloran::parser {

namespace {

using Kind = YamlEvent::Kind;

// Most collection levels open at once while reading; one deeper gives "recursion limit exceeded"
// at the collection's place.
constexpr int kMaxDepth = 128;
// The alias budget is this many replayed events per event of the log: a log of 50 events allows
// 5,000 in total.
constexpr size_t kRepetitionsPerEvent = 100;

// Where a node stands in the document, for messages: "entities.users",
// "relationships[0].cardinality". Lives on the reader's stack; each level
// points at its parent.
class Path {
 public:
  // A Path stores its parent pointer and its key as a view, owning neither, so each Path must end
  // before its parent and before the event text its key points into.
  static Path root() { return Path(nullptr, Step::Root, {}, 0); }
  Path key(std::string_view k) const { return Path(this, Step::Key, k, 0); }
  // A key reached through an alias is shown as "?" instead of its text.
  Path alias_key() const { return Path(this, Step::Key, "?", 0); }
  Path index(size_t i) const { return Path(this, Step::Index, {}, i); }

  bool is_root() const { return step_ == Step::Root; }
  std::string str() const {
    std::string out;
    append(out);
    return out;
  }

 private:
  enum class Step { Root, Key, Index };
  Path(const Path* parent, Step step, std::string_view key, size_t index)
      : parent_(parent), step_(step), key_(key), index_(index) {}

  // Writes the parent first, so steps appear outermost first: root, "relationships", index 0,
  // "cardinality" gives "relationships[0].cardinality"; a top-level key gets no leading dot and an
  // index never gets one.
  void append(std::string& out) const {
    if (is_root()) return;
    parent_->append(out);
    if (step_ == Step::Index) {
      out += "[" + std::to_string(index_) + "]";
      return;
    }
    if (!parent_->is_root()) out += '.';
    out += key_;
  }

  const Path* parent_;
  Step step_;
  std::string_view key_;
  size_t index_;
};

// A node as read: the event that carries it (the anchored node for an
// alias), and whether it was reached through an alias.
struct Node {
  // The node's own event, or for an alias the anchored event the alias points at.
  size_t index;
  // Set when reached through an alias; it makes keys read from this node show as "?" in paths.
  bool alias;
};

struct Member {
  // Bit m of a record's seen mask stands for member m, so a table can have at most 32 entries.
  std::string_view key;
  bool required;
};

void append_escaped(std::string_view s, std::string& out) {
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    unsigned code = c;
    // C1 controls arrive as the two bytes C2 80..C2 9F.
    bool c1 = c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0 &&
              static_cast<unsigned char>(s[i + 1]) >= 0x80;
    // The second byte, 0x80 to 0x9F, equals the C1 code point; consuming it here keeps it from
    // being copied again.
    if (c1) code = static_cast<unsigned char>(s[++i]);
    if (code < 0x20 || code == 0x7F || c1) {
      out += "\\u{";
      if (code >= 16) out += kHex[code >> 4];
      out += kHex[code & 15];
      out += '}';
    } else {
      out += static_cast<char>(c);
    }
  }
}

// Names a plain scalar by what it would mean as a typed value; an empty result means it reads as
// plain text and describe falls back to quoting it.
std::string describe_plain(std::string_view value) {
  using K = text::PlainScalar::Kind;
  text::PlainScalar s = text::classify_plain_scalar(value);
  switch (s.kind) {
    case K::Null: return "unit value";
    case K::Boolean: return s.boolean ? "boolean `true`" : "boolean `false`";
    case K::Integer: return "integer `" + text::integer_text(s) + "`";
    case K::Float: {
      std::string digits = text::format_shortest(s.real);
      // When the shortest form holds only a sign and digits, such as "2", ".0" is added so the
      // value still reads as floating point: "floating point `2.0`".
      bool whole = digits.find_first_not_of("-0123456789") == std::string::npos;
      return "floating point `" + digits + (whole ? ".0`" : "`");
    }
    default: return "";
  }
}

// How "invalid type" and "invalid value" messages name what was found.
std::string describe(const YamlEvent& e) {
  if (e.kind == Kind::SequenceStart) return "sequence";
  if (e.kind == Kind::MappingStart) return "map";
  // Only plain scalars are named as typed words; a quoted "true" is described as string "true".
  if (e.style == YamlScalarStyle::Plain) {
    std::string plain = describe_plain(e.value);
    if (!plain.empty()) return plain;
  }
  std::string out = "string \"";
  append_escaped(e.value, out);
  out += '"';
  return out;
}

bool is_null_word(std::string_view s) {
  return text::classify_plain_scalar(s).kind == text::PlainScalar::Kind::Null;
}

// Holds references to the log and its events, so the log must outlive the Reader.
class Reader {
 public:
  explicit Reader(const YamlEventLog& log) : log_(log), events_(log.events) {}

  Status read_document(YamlSchema& out) {
    size_t pos = 0;
    Node root;
    // Reading the schema before checking the log's end means an error inside the events that were
    // read wins over the reason the events stopped.
    VL_RETURN_IF_ERROR(take_node(pos, root));
    VL_RETURN_IF_ERROR(read_schema(root, Path::root(), out));
    // A schema that reads without error but whose document did not end cleanly still fails, with
    // the parser's own message.
    if (!log_.complete) return ran_out();
    if (log_.second_document)
      return Error{"deserializing from YAML containing more than one document is not supported"};
    return Status::Ok();
  }

 private:
  // ---- Events and errors.

  const YamlEvent& at(const Node& n) const { return events_[n.index]; }

  // Used whenever a read needs an event past the end of the log; when the parser recorded no
  // reason, a generic message stands in.
  Error ran_out() const {
    return log_.stop ? *log_.stop : Error{"unexpected end of the YAML event stream"};
  }

  // At the root the message has no path prefix; otherwise path "entities.users" and "missing field
  // `fields`" give "entities.users: missing field `fields`" followed by the place.
  Error error_at(const Path& path, const std::string& message, const YamlMark& mark) const {
    std::string out = path.is_root() ? std::string() : path.str() + ": ";
    return Error{out + message + at_place(mark)};
  }

  // For example "invalid type: sequence, expected a string".
  Error invalid_type(const Node& n, const Path& path, std::string_view expected) const {
    std::string message = "invalid type: " + describe(at(n)) + ", expected ";
    return error_at(path, message + std::string(expected), at(n).mark);
  }

  // Index just past the node whose event is at `i`; kNoEvent when the
  // events stop inside it.
  size_t after(size_t i) const {
    const YamlEvent& e = events_[i];
    bool opens = e.kind == Kind::SequenceStart || e.kind == Kind::MappingStart;
    if (!opens) return i + 1;
    return e.partner == kNoEvent ? kNoEvent : e.partner + 1;
  }

  // The node written at `pos`, following an alias; moves `pos` past it.
  Status take_node(size_t& pos, Node& node) {
    if (pos >= events_.size()) return ran_out();
    if (events_[pos].kind != Kind::Alias) {
      node = Node{pos, false};
      pos = after(pos);
      // A collection cut short moves the position to the end, so the next read reports ran_out.
      if (pos == kNoEvent) pos = events_.size();
      return Status::Ok();
    }
    // An alias is a single event, so the position advances by one while the node read is the
    // anchored one; the replay is charged before anything inside it is read.
    node = Node{events_[pos].partner, true};
    ++pos;
    return count_repetitions(node.index);
  }

  // Replaying an anchored node costs as many repetitions as it has events,
  // which bounds both the work and the size of what an alias bomb can build.
  Status count_repetitions(size_t target) {
    // Charges the anchored node's event count, up to the end of the log when it is cut short: a
    // mapping at 10 whose partner is 19 costs 10.
    size_t end = after(target);
    repetitions_ += (end == kNoEvent ? events_.size() : end) - target;
    if (repetitions_ > kRepetitionsPerEvent * events_.size())
      return Error{"repetition limit exceeded"};
    return Status::Ok();
  }

  // Passes over the value at `pos` without looking into it.
  Status skip(size_t& pos) {
    if (pos >= events_.size()) return ran_out();
    // An alias is passed as one event without following it or charging repetitions; a collection
    // cut short fails at once.
    size_t next = events_[pos].kind == Kind::Alias ? pos + 1 : after(pos);
    if (next == kNoEvent) return ran_out();
    pos = next;
    return Status::Ok();
  }

  // Counts collection levels being read; skipped values do not count.
  class DepthGuard {
   public:
    // The destructor restores the count on every return path, errors included, so sibling
    // collections are measured from the same level.
    explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    bool too_deep() const { return depth_ > kMaxDepth; }

   private:
    int& depth_;
  };

  // Whether a value is absent: an untagged plain null word or empty text,
  // or a plain null word tagged null. Other plain text tagged null is
  // refused.
  Status check_null(const Node& n, const Path& path, bool& absent) const {
    const YamlEvent& e = at(n);
    absent = false;
    // Collections and quoted or block scalars are never absent.
    if (e.kind != Kind::Scalar || e.style != YamlScalarStyle::Plain) return Status::Ok();
    if (e.tag.empty()) {
      absent = is_null_word(e.value);
    } else if (e.tag == kNullTag) {
      // Both an empty plain scalar tagged null and non-null plain text tagged null give "invalid
      // value ... expected null".
      if (e.value.empty() || !is_null_word(e.value))
        return error_at(path, "invalid value: " + describe(e) + ", expected null", e.mark);
      absent = true;
    }
    return Status::Ok();
  }

  // Where a record or name map is expected, this stands for one with no keys.
  bool is_empty_plain(const Node& n) const {
    const YamlEvent& e = at(n);
    return e.kind == Kind::Scalar && e.style == YamlScalarStyle::Plain && e.value.empty();
  }

  // ---- Kinds of member.

  Status read_text(const Node& n, const Path& path, std::string& out) const {
    // Takes any scalar style as its text, unchanged, so plain "18" stays "18".
    if (at(n).kind != Kind::Scalar) return invalid_type(n, path, "a string");
    out = at(n).value;
    return Status::Ok();
  }

  Status read_optional_text(const Node& n, const Path& path, std::optional<std::string>& out) {
    bool absent;
    VL_RETURN_IF_ERROR(check_null(n, path, absent));
    if (absent) {
      out.reset();
      return Status::Ok();
    }
    out.emplace();
    return read_text(n, path, *out);
  }

  Status read_flag(const Node& n, const Path& path, std::optional<bool>& out) {
    bool absent;
    VL_RETURN_IF_ERROR(check_null(n, path, absent));
    // Cleared before the type checks, so a refused value leaves it empty.
    out.reset();
    if (absent) return Status::Ok();
    const YamlEvent& e = at(n);
    // A plain scalar, or a literal block tagged bool, is readable; its text must still classify as
    // a boolean, so a quoted "true" is refused as a string.
    bool readable = e.kind == Kind::Scalar &&
                    (e.style == YamlScalarStyle::Plain ||
                     (e.style == YamlScalarStyle::Literal && e.tag == kBoolTag));
    text::PlainScalar s = text::classify_plain_scalar(e.value);
    if (!readable || s.kind != text::PlainScalar::Kind::Boolean)
      return invalid_type(n, path, "a boolean");
    out = s.boolean;
    return Status::Ok();
  }

  // Calls read_element(node, path) for each element of an optional list.
  template <class F>
  Status read_optional_list(const Node& n, const Path& path, bool& present, F&& read_element) {
    bool absent;
    VL_RETURN_IF_ERROR(check_null(n, path, absent));
    present = !absent;
    if (absent) return Status::Ok();
    if (at(n).kind != Kind::SequenceStart) return invalid_type(n, path, "a sequence");
    DepthGuard depth(depth_);
    if (depth.too_deep()) return Error{"recursion limit exceeded" + at_place(at(n).mark)};
    // Elements start right after SequenceStart; each take_node passes one whole element, and i
    // numbers them for the "[i]" path step.
    size_t pos = n.index + 1;
    for (size_t i = 0;; ++i) {
      if (pos >= events_.size()) return ran_out();
      if (events_[pos].kind == Kind::SequenceEnd) return Status::Ok();
      Node element;
      VL_RETURN_IF_ERROR(take_node(pos, element));
      VL_RETURN_IF_ERROR(read_element(element, path.index(i)));
    }
  }

  // An optional list whose elements read_element(node, path, T&) fills in;
  // `out` is left empty when the list is absent.
  template <class T, class F>
  Status read_list(const Node& n, const Path& path, std::optional<std::vector<T>>& out,
                   F&& read_element) {
    bool present = false;
    // Engaged first so the element reader can append into it; each element is default-constructed
    // in place and then filled.
    std::vector<T>& items = out.emplace();
    VL_RETURN_IF_ERROR(read_optional_list(n, path, present, [&](const Node& v, const Path& p) {
      return read_element(v, p, items.emplace_back());
    }));
    if (!present) out.reset();
    return Status::Ok();
  }

  // Calls read_entry(name, value node, value path) for each entry of the
  // mapping `n`, in document order.
  template <class F>
  Status read_entries(const Node& n, const Path& path, F&& read_entry) {
    DepthGuard depth(depth_);
    if (depth.too_deep()) return Error{"recursion limit exceeded" + at_place(at(n).mark)};
    size_t pos = n.index + 1;
    while (true) {
      if (pos >= events_.size()) return ran_out();
      if (events_[pos].kind == Kind::MappingEnd) return Status::Ok();
      Node key, value;
      VL_RETURN_IF_ERROR(take_node(pos, key));
      // Keys must be scalars; a key that is a collection is reported at the key's own place.
      if (at(key).kind != Kind::Scalar) return invalid_type(key, path, "a string");
      Path value_path = key.alias ? path.alias_key() : path.key(at(key).value);
      VL_RETURN_IF_ERROR(take_node(pos, value));
      VL_RETURN_IF_ERROR(read_entry(std::string_view(at(key).value), value, value_path));
    }
  }

  // A name map: names to records, a later name replacing an earlier one in
  // place.
  template <class Record, class F>
  Status read_name_map(const Node& n, const Path& path, schema::OrderedMap<Record>& out,
                       F&& read_record_fn) {
    if (at(n).kind != Kind::MappingStart) return invalid_type(n, path, "a map");
    // Each entry's record starts out default-constructed and is then inserted under its name.
    return read_entries(n, path, [&](std::string_view name, const Node& value, const Path& vpath) {
      Record record;
      VL_RETURN_IF_ERROR(read_record_fn(value, vpath, record));
      out.insert(std::string(name), std::move(record));
      return Status::Ok();
    });
  }

  // A record: a mapping of known keys, or an empty plain scalar with none.
  // read_member(member index, value node, value path) reads one known key.
  template <class F>
  Status read_record(const Node& n, const Path& path, std::string_view name,
                     std::span<const Member> members, F&& read_member) {
    // Bit m is set when member m has been read; see Member for the 32-member limit.
    uint32_t seen = 0;
    const YamlEvent& e = at(n);
    if (e.kind == Kind::MappingStart) {
      VL_RETURN_IF_ERROR(read_record_entries(n, path, members, seen, read_member));
    } else if (!is_empty_plain(n)) {
      return invalid_type(n, path, name);
    }
    // Members are checked in table order, so the first missing one in the table is reported, at
    // the record's place.
    for (size_t m = 0; m < members.size(); ++m)
      if (members[m].required && !(seen & (1u << m)))
        return error_at(path, "missing field `" + std::string(members[m].key) + "`", e.mark);
    return Status::Ok();
  }

  template <class F>
  Status read_record_entries(const Node& n, const Path& path, std::span<const Member> members,
                             uint32_t& seen, F&& read_member) {
    DepthGuard depth(depth_);
    if (depth.too_deep()) return Error{"recursion limit exceeded" + at_place(at(n).mark)};
    size_t pos = n.index + 1;
    while (true) {
      if (pos >= events_.size()) return ran_out();
      if (events_[pos].kind == Kind::MappingEnd) return Status::Ok();
      Node key;
      VL_RETURN_IF_ERROR(take_node(pos, key));
      // Matching is a linear, byte-for-byte search of the member table; keys differing only in
      // case do not match.
      if (at(key).kind != Kind::Scalar) return invalid_type(key, path, "field identifier");
      size_t m = 0;
      while (m < members.size() && members[m].key != at(key).value) ++m;
      // An unknown key's whole value is passed over unread, and aliases inside it are neither
      // followed nor charged.
      if (m == members.size()) {
        VL_RETURN_IF_ERROR(skip(pos));
        continue;
      }
      // A repeated known key is refused at the record's place, not at the repeated key's.
      if (seen & (1u << m))
        return error_at(path, "duplicate field `" + at(key).value + "`", at(n).mark);
      seen |= 1u << m;
      Path value_path = key.alias ? path.alias_key() : path.key(at(key).value);
      Node value;
      VL_RETURN_IF_ERROR(take_node(pos, value));
      VL_RETURN_IF_ERROR(read_member(m, value, value_path));
    }
  }

  // ---- The five records.

  Status read_schema(const Node& n, const Path& path, YamlSchema& out) {
    // The lambda below dispatches on index, so this table's order must match it: 0 entities, 1
    // relationships, 2 constraints.
    static constexpr Member kMembers[] = {
        {"entities", false}, {"relationships", false}, {"constraints", false}};
    return read_record(n, path, "struct YamlSchema", kMembers,
                       [&](size_t m, const Node& v, const Path& p) -> Status {
                         if (m == 0) return read_entities(v, p, out.entities);
                         if (m == 1) {
                           return read_list(v, p, out.relationships,
                                            [&](const Node& e, const Path& q, auto& r) {
                                              return read_relationship(e, q, r);
                                            });
                         }
                         return read_list(v, p, out.constraints,
                                          [&](const Node& e, const Path& q, auto& c) {
                                            return read_constraint(e, q, c);
                                          });
                       });
  }

  // A null or empty plain value leaves entities absent; any other value must be a mapping.
  Status read_entities(const Node& n, const Path& path,
                       std::optional<schema::OrderedMap<YamlEntity>>& out) {
    bool absent;
    VL_RETURN_IF_ERROR(check_null(n, path, absent));
    if (absent) {
      out.reset();
      return Status::Ok();
    }
    return read_name_map(n, path, out.emplace(), [&](const Node& v, const Path& p, YamlEntity& entity) {
      return read_entity(v, p, entity);
    });
  }

  Status read_entity(const Node& n, const Path& path, YamlEntity& out) {
    static constexpr Member kMembers[] = {{"fields", true}, {"primary_key", false}};
    return read_record(n, path, "struct YamlEntity", kMembers,
                       [&](size_t m, const Node& v, const Path& p) -> Status {
                         if (m == 0) return read_fields(v, p, out.fields);
                         return read_optional_text(v, p, out.primary_key);
                       });
  }

  Status read_fields(const Node& n, const Path& path, schema::OrderedMap<YamlField>& out) {
    // Reset first; an empty plain value then gives an empty field map, which still counts as the
    // required "fields" given.
    out = {};
    if (is_empty_plain(n)) return Status::Ok();
    return read_name_map(n, path, out, [&](const Node& v, const Path& p, YamlField& field) {
      return read_field(v, p, field);
    });
  }

  Status read_field(const Node& n, const Path& path, YamlField& out) {
    static constexpr Member kMembers[] = {
        {"type", true}, {"nullable", false}, {"unique", false}, {"constraints", false}};
    // "struct YamlField" names a record type in messages: a fixed text.
    return read_record(n, path, "struct YamlField", kMembers,
                       [&](size_t m, const Node& v, const Path& p) -> Status {
                         if (m == 0) return read_text(v, p, out.type);
                         if (m == 1) return read_flag(v, p, out.nullable);
                         if (m == 2) return read_flag(v, p, out.unique);
                         return read_list(v, p, out.constraints,
                                          [&](const Node& e, const Path& q, auto& t) {
                                            return read_text(e, q, t);
                                          });
                       });
  }

  Status read_relationship(const Node& n, const Path& path, YamlRelationship& out) {
    static constexpr Member kMembers[] = {{"from_entity", true},
                                          {"to_entity", true},
                                          {"from_field", true},
                                          {"to_field", true},
                                          {"cardinality", true}};
    // Indexed in step with kMembers, so both lists must keep the same order.
    std::string* targets[] = {&out.from_entity, &out.to_entity, &out.from_field, &out.to_field,
                              &out.cardinality};
    return read_record(n, path, "struct YamlRelationship", kMembers,
                       [&](size_t m, const Node& v, const Path& p) {
                         return read_text(v, p, *targets[m]);
                       });
  }

  Status read_constraint(const Node& n, const Path& path, YamlConstraint& out) {
    static constexpr Member kMembers[] = {
        {"constraint_type", true}, {"entity", true}, {"field", false}, {"value", true}};
    return read_record(n, path, "struct YamlConstraint", kMembers,
                       [&](size_t m, const Node& v, const Path& p) -> Status {
                         if (m == 0) return read_text(v, p, out.constraint_type);
                         if (m == 1) return read_text(v, p, out.entity);
                         if (m == 2) return read_optional_text(v, p, out.field);
                         return read_text(v, p, out.value);
                       });
  }

  // Both refer into the log owned by read_schema_document.
  const YamlEventLog& log_;
  const std::vector<YamlEvent>& events_;
  // Total replayed events over the whole read, checked against kRepetitionsPerEvent times the
  // event count.
  size_t repetitions_ = 0;
  // Collection levels currently open in the read; unknown values that are passed over never count.
  int depth_ = 0;
};

}  // namespace

Result<YamlSchema> read_schema_document(std::string_view text) {
  // The log stays alive while the Reader reads from it, since the Reader is a temporary ending
  // with this call.
  YamlEventLog log = parse_first_document(text);
  YamlSchema out;
  VL_RETURN_IF_ERROR(Reader(log).read_document(out));
  return out;
}

}  // namespace velloran::parser
