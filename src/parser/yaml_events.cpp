/*
 * Turns UTF-8 YAML text into a flat log of the first document's node events, using libyaml's event
 * parser. parse_first_document pulls events one at a time from Parser, hands each to Collector and
 * frees it through EventGuard. Collector stops at the stream end, at a second document start, at
 * an unknown alias or at too deep nesting. Collection starts and ends point at each other through
 * partner indices, and each alias points at its anchored event. A syntax error before the first
 * document ends becomes log.stop, while one after it only marks a second document; libyaml memory
 * errors surface as std::bad_alloc.
 */
#include "parser/yaml_events.h"

#include <yaml.h>

#include <new>
#include <unordered_map>

namespace velloran::parser {

namespace {

YamlMark to_mark(const yaml_mark_t& m) { return YamlMark{m.index, m.line, m.column}; }

bool same_place(const yaml_mark_t& a, const yaml_mark_t& b) {
  return a.line == b.line && a.column == b.column;
}

// libyaml's problem, then its place (line and column, or the byte offset for
// errors of the character reader, which has no line), then the context.
std::string syntax_error_text(const yaml_parser_t& p) {
  std::string out = p.problem ? p.problem : "unknown YAML error";
  if (p.problem_mark.line != 0 || p.problem_mark.column != 0) {
    out += at_place(to_mark(p.problem_mark));
  } else if (p.problem_offset != 0) {
    out += " at position " + std::to_string(p.problem_offset);
  }
  if (p.context) {
    out += ", ";
    out += p.context;
    // The context's place is added only when it differs from the problem's, so the same "at line"
    // text is not printed twice.
    if (!same_place(p.context_mark, p.problem_mark)) out += at_place(to_mark(p.context_mark));
  }
  return out;
}

// Absent anchors and tags arrive as null pointers and become empty strings, so an untagged node
// has an empty tag.
std::string text_of(const yaml_char_t* s) {
  return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

YamlScalarStyle style_of(yaml_scalar_style_t s) {
  switch (s) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE: return YamlScalarStyle::SingleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE: return YamlScalarStyle::DoubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE: return YamlScalarStyle::Literal;
    case YAML_FOLDED_SCALAR_STYLE: return YamlScalarStyle::Folded;
    // Plain and any style value not listed here, such as libyaml's "any" style, map to Plain.
    default: return YamlScalarStyle::Plain;
  }
}

class Parser {
 public:
  explicit Parser(std::string_view text) {
    if (!yaml_parser_initialize(&p_)) throw std::bad_alloc();
    // libyaml reads straight from this buffer, so `text` must outlive the Parser;
    // parse_first_document keeps both in one scope.
    yaml_parser_set_input_string(&p_, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
    // Without a UTF-8 byte order mark libyaml would guess the encoding and
    // could take arbitrary bytes for UTF-16; the text is UTF-8.
    if (!text.starts_with("\xEF\xBB\xBF")) yaml_parser_set_encoding(&p_, YAML_UTF8_ENCODING);
  }
  ~Parser() { yaml_parser_delete(&p_); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // False on a syntax error; the event then needs no deletion.
  bool next(yaml_event_t& event) {
    if (yaml_parser_parse(&p_, &event)) return true;
    if (p_.error == YAML_MEMORY_ERROR) throw std::bad_alloc();
    return false;
  }
  std::string error_text() const { return syntax_error_text(p_); }

 private:
  yaml_parser_t p_;
};

// Built only after next() succeeded, so the event is freed exactly once, after Collector has
// copied what it needs.
struct EventGuard {
  yaml_event_t* e;
  ~EventGuard() { yaml_event_delete(e); }
};

// Collects node events of the first document, resolving aliases and
// pairing collection starts with their ends.
class Collector {
 public:
  explicit Collector(YamlEventLog& log) : log_(log) {}

  // False once collecting is over.
  bool add(const yaml_event_t& e) {
    switch (e.type) {
      case YAML_STREAM_START_EVENT: return true;
      case YAML_DOCUMENT_START_EVENT: return start_document();
      case YAML_DOCUMENT_END_EVENT: log_.complete = true; return true;
      case YAML_STREAM_END_EVENT: return end_stream(e);
      case YAML_ALIAS_EVENT: return add_alias(e);
      case YAML_SCALAR_EVENT: return add_scalar(e);
      case YAML_SEQUENCE_START_EVENT:
        return open(e, YamlEvent::Kind::SequenceStart, e.data.sequence_start.anchor,
                    e.data.sequence_start.tag);
      case YAML_MAPPING_START_EVENT:
        return open(e, YamlEvent::Kind::MappingStart, e.data.mapping_start.anchor,
                    e.data.mapping_start.tag);
      case YAML_SEQUENCE_END_EVENT: return close(e, YamlEvent::Kind::SequenceEnd);
      case YAML_MAPPING_END_EVENT: return close(e, YamlEvent::Kind::MappingEnd);
      default: return true;
    }
  }

  void fail(std::string message) {
    // Whatever cannot be parsed after the first document is a further one.
    if (log_.complete) {
      log_.second_document = true;
    } else {
      log_.stop = Error{std::move(message)};
    }
  }

 private:
  bool start_document() {
    if (started_) {
      log_.second_document = true;
      return false;
    }
    started_ = true;
    return true;
  }

  bool end_stream(const yaml_event_t& e) {
    if (!started_) {
      // No document at all reads as one whose root is an empty plain scalar.
      YamlEvent void_root;
      void_root.mark = to_mark(e.start_mark);
      log_.events.push_back(std::move(void_root));
      log_.complete = true;
    }
    return false;
  }

  YamlEvent& push(const yaml_event_t& e, YamlEvent::Kind kind, const yaml_char_t* anchor,
                  const yaml_char_t* tag) {
    // The index is taken before emplace_back, so it is the new event's index. A reused anchor name
    // is overwritten, so later aliases refer to its latest node.
    if (anchor) anchors_[text_of(anchor)] = log_.events.size();
    YamlEvent& out = log_.events.emplace_back();
    out.kind = kind;
    out.mark = to_mark(e.start_mark);
    out.tag = text_of(tag);
    return out;
  }

  bool add_scalar(const yaml_event_t& e) {
    YamlEvent& out = push(e, YamlEvent::Kind::Scalar, e.data.scalar.anchor, e.data.scalar.tag);
    out.style = style_of(e.data.scalar.style);
    out.value.assign(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
    return true;
  }

  bool add_alias(const yaml_event_t& e) {
    auto it = anchors_.find(text_of(e.data.alias.anchor));
    if (it == anchors_.end()) {
      fail("unknown anchor" + at_place(to_mark(e.start_mark)));
      return false;
    }
    YamlEvent& out = push(e, YamlEvent::Kind::Alias, nullptr, nullptr);
    out.partner = it->second;
    return true;
  }

  bool open(const yaml_event_t& e, YamlEvent::Kind kind, const yaml_char_t* anchor,
            const yaml_char_t* tag) {
    // open_.size() is the current depth, and the check runs before the push, so no event is logged
    // for the rejected collection.
    if (open_.size() == kMaxNesting) {
      fail("recursion limit exceeded" + at_place(to_mark(e.start_mark)));
      return false;
    }
    push(e, kind, anchor, tag);
    open_.push_back(log_.events.size() - 1);
    return true;
  }

  bool close(const yaml_event_t& e, YamlEvent::Kind kind) {
    YamlEvent& out = push(e, kind, nullptr, nullptr);
    // open_ is not empty here because libyaml emits each end event only after its matching start.
    // For "[a]", events 0 to 2 are start, scalar and end, and 0 and 2 become each other's
    // partners.
    size_t start = open_.back();
    open_.pop_back();
    out.partner = start;
    log_.events[start].partner = log_.events.size() - 1;
    return true;
  }

  YamlEventLog& log_;
  bool started_ = false;
  std::vector<size_t> open_;
  std::unordered_map<std::string, size_t> anchors_;
};

}  // namespace

std::string at_place(const YamlMark& mark) {
  if (mark.line == 0 && mark.column == 0) return "";
  return " at line " + std::to_string(mark.line + 1) + " column " +
         std::to_string(mark.column + 1);
}

YamlEventLog parse_first_document(std::string_view text) {
  YamlEventLog log;
  Parser parser(text);
  Collector collector(log);
  while (true) {
    yaml_event_t event;
    // On failure the event holds nothing to free, so the loop leaves before any guard is made.
    if (!parser.next(event)) {
      collector.fail(parser.error_text());
      break;
    }
    EventGuard guard{&event};
    // Events after the point where collecting stopped are never parsed, so syntax errors in later
    // documents go unreported.
    if (!collector.add(event)) break;
  }
  return log;
}

}  // namespace velloran::parser
