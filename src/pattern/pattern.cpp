#include "pattern/pattern.h"

#include <re2/re2.h>

#include <cstdio>
#include <optional>

#include "pattern/pattern_classes.h"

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

// The most a pattern may grow to when its Perl classes are written out for
// RE2: each \w is some 12 KiB of ranges that RE2 parses and compiles at
// about 1 ms, so a pattern's Unicode meaning stays within a few
// milliseconds and megabytes of the pattern as written.
constexpr size_t kMaxWrittenOut = size_t{256} << 10;

}  // namespace

Pattern::Pattern(std::string source) : source_(std::move(source)) {}
Pattern::~Pattern() = default;

std::shared_ptr<const Pattern> Pattern::compile(std::string_view source) {
  // RE2 alone decides which patterns exist.
  auto as_written = compile_re2(source);
  if (!as_written) return nullptr;
  std::shared_ptr<Pattern> p(new Pattern(std::string(source)));
  p->as_written_ = std::move(as_written);
  // A pattern the tokenizer cannot read stays as RE2 has it; none is known.
  auto tokens = tokenize_pattern(source);
  if (!tokens) return p;
  for (const PatternToken& t : *tokens) {
    bool unicode = t.kind == Kind::Perl || t.is_word_boundary();
    for (const ClassItem& item : t.items) unicode = unicode || item.kind == ClassItem::Kind::Perl;
    p->plain_ = p->plain_ && !unicode;
  }
  if (!p->plain_) p->tokens_ = std::move(*tokens);
  return p;
}

void Pattern::build_unicode() const {
  automaton_ = PatternAutomaton::build(tokens_);
  if (automaton_) {
    engine_ = Engine::Automaton;
    return;
  }
  // \C, a single byte, which no code point automaton reads: RE2 runs the
  // pattern with its classes written out, if they are small enough, and
  // keeps its ASCII word boundary.
  bool boundary = false;
  for (const PatternToken& t : tokens_)
    boundary = boundary || t.is_word_boundary();
  auto written_out = internal::write_out_perl_classes(source_, tokens_);
  if (written_out) rewritten_ = compile_re2(*written_out);
  engine_ = rewritten_ && !boundary ? Engine::Rewritten : Engine::AsciiFallback;
}

void Pattern::ensure_unicode() const {
  if (unicode_ready_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(unicode_mutex_);
  if (unicode_ready_.load(std::memory_order_relaxed)) return;
  build_unicode();  // may throw std::bad_alloc; the next call tries again
  // Only building needs the tokens.
  std::vector<PatternToken>().swap(tokens_);
  unicode_ready_.store(true, std::memory_order_release);
}

Pattern::Engine Pattern::engine() const {
  if (plain_) return Engine::Plain;
  ensure_unicode();
  return engine_;
}

namespace {

bool ascii_without_vertical_tab(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\v') return false;
  return true;
}

}  // namespace

bool Pattern::matches(std::string_view text) const {
  const re2::RE2* re = as_written_.get();
  if (!plain_ && !ascii_without_vertical_tab(text)) {
    ensure_unicode();
    if (automaton_) return automaton_->search(text);
    if (rewritten_) re = rewritten_.get();
  }
  // PartialMatch without its argument handling: no submatch is wanted.
  return re->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), re2::RE2::UNANCHORED,
                   nullptr, 0);
}

namespace internal {

// A class item becomes bare ranges (the set, or for a negation its
// complement), so it joins the bracket it stands in and a negated bracket
// negates it with the rest; outside brackets it becomes a bracket of its
// own. Case folding needs no care: each set is closed under it.
std::optional<std::string> write_out_perl_classes(std::string_view source,
                                                  const std::vector<PatternToken>& tokens) {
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
    return out.size() <= kMaxWrittenOut;
  };
  for (const PatternToken& t : tokens) {
    if (t.kind == Kind::Perl && !replace(t.begin, t.end, t.perl, t.negated, false))
      return std::nullopt;
    if (t.kind != Kind::Class) continue;
    for (const ClassItem& item : t.items)
      if (item.kind == ClassItem::Kind::Perl &&
          !replace(item.begin, item.end, item.perl, item.negated, true))
        return std::nullopt;
  }
  out.append(source.substr(copied));
  return out;
}

}  // namespace internal

}  // namespace velloran::text
