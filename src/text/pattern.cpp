#include "text/pattern.h"

#include <re2/re2.h>

#include <cstdio>

#include "text/pattern_classes.h"

namespace velloran::text {
namespace {

using Kind = PatternToken::Kind;

std::unique_ptr<const re2::RE2> compile_re2(std::string_view text) {
  re2::RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_unique<const re2::RE2>(re2::StringPiece(text.data(), text.size()), options);
  if (!re->ok()) return nullptr;
  return re;
}

void append_ranges(std::string& out, const CharSet& set) {
  char buffer[32];
  for (const auto& [lo, hi] : set.ranges()) {
    int n = lo == hi ? std::snprintf(buffer, sizeof buffer, "\\x{%X}", static_cast<unsigned>(lo))
                     : std::snprintf(buffer, sizeof buffer, "\\x{%X}-\\x{%X}",
                                     static_cast<unsigned>(lo), static_cast<unsigned>(hi));
    out.append(buffer, static_cast<size_t>(n));
  }
}

// The pattern with each Perl class written out as the ranges of its Unicode
// set. A class item becomes bare ranges (the set, or for a negation its
// complement), so it joins the bracket it stands in and a negated bracket
// negates it with the rest; outside brackets it becomes a bracket of its
// own. Case folding needs no care: each set is closed under it.
std::string write_out_perl_classes(std::string_view source, const std::vector<PatternToken>& tokens) {
  std::string out;
  size_t copied = 0;
  auto replace = [&](size_t begin, size_t end, char letter, bool negated, bool in_bracket) {
    out.append(source.substr(copied, begin - copied));
    const CharSet& set = perl_class(letter);
    if (in_bracket) {
      append_ranges(out, negated ? set.complement() : set);
    } else {
      out += negated ? "[^" : "[";
      append_ranges(out, set);
      out += ']';
    }
    copied = end;
  };
  for (const PatternToken& t : tokens) {
    if (t.kind == Kind::Perl) replace(t.begin, t.end, t.perl, t.negated, false);
    if (t.kind != Kind::Class) continue;
    for (const ClassItem& item : t.items)
      if (item.kind == ClassItem::Kind::Perl)
        replace(item.begin, item.end, item.perl, item.negated, true);
  }
  out.append(source.substr(copied));
  return out;
}

}  // namespace

Pattern::Pattern(std::string source) : source_(std::move(source)) {}
Pattern::~Pattern() = default;

std::shared_ptr<const Pattern> Pattern::compile(std::string_view source) {
  // RE2 alone decides which patterns exist.
  auto original = compile_re2(source);
  if (!original) return nullptr;
  std::shared_ptr<Pattern> p(new Pattern(std::string(source)));

  auto tokens = tokenize_pattern(source);
  bool perl = false, boundary = false;
  if (tokens) {
    for (const PatternToken& t : *tokens) {
      perl = perl || t.kind == Kind::Perl;
      boundary = boundary || t.kind == Kind::WordBoundary || t.kind == Kind::NotWordBoundary;
      for (const ClassItem& item : t.items) perl = perl || item.kind == ClassItem::Kind::Perl;
    }
  }
  if (!perl && !boundary) {
    p->re2_ = std::move(original);
    return p;
  }

  if (boundary) {
    p->automaton_ = PatternAutomaton::build(*tokens);
    if (p->automaton_) {
      p->engine_ = Engine::Automaton;
      return p;
    }
  }
  if (auto rewritten = compile_re2(write_out_perl_classes(source, *tokens))) {
    p->re2_ = std::move(rewritten);
    p->engine_ = boundary ? Engine::AsciiFallback : Engine::Rewritten;
    return p;
  }
  // The written-out classes made the program too large for RE2.
  if (!boundary) {
    p->automaton_ = PatternAutomaton::build(*tokens);
    if (p->automaton_) {
      p->engine_ = Engine::Automaton;
      return p;
    }
  }
  p->re2_ = std::move(original);
  p->engine_ = Engine::AsciiFallback;
  return p;
}

bool Pattern::matches(std::string_view text) const {
  if (automaton_) return automaton_->search(text);
  return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re2_);
}

}  // namespace velloran::text
