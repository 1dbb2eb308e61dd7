// A compiled Pattern constraint: RE2's Perl-like syntax (no look-around, no
// back-references), searched anywhere in a text in time linear in the text.
// Unlike RE2's defaults, \w, \d, \s, their negations and \b, \B follow
// Unicode: a word character is alphabetic, a mark, a decimal digit,
// connector punctuation or a join control; a digit is a decimal number; a
// space has the White_Space property. POSIX names such as [[:word:]] keep
// their ASCII meaning.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "text/pattern_automaton.h"

namespace re2 {
class RE2;
}

namespace velloran::text {

class Pattern {
 public:
  // How a pattern is run. RE2 runs what it can express exactly: the text as
  // written when nothing in it depends on Unicode classes, or else the text
  // with every \w, \d, \s (and negation, inside classes too) written out as
  // the Unicode code point ranges. A pattern with \b or \B runs on the
  // automaton, as does one whose written-out form is too large for RE2.
  // AsciiFallback is the one inexact case, for patterns holding \C (one
  // byte, which a code point automaton cannot read): with \b or \B they
  // keep RE2's ASCII word boundary, and if their written-out form is too
  // large for RE2 they keep RE2's ASCII meaning altogether.
  enum class Engine : uint8_t { Original, Rewritten, Automaton, AsciiFallback };

  // nullptr when RE2 refuses the pattern: exactly the patterns RE2 accepts
  // compile. Nothing is logged.
  static std::shared_ptr<const Pattern> compile(std::string_view source);

  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;
  ~Pattern();

  // Whether the pattern matches anywhere in `text` (unanchored search).
  bool matches(std::string_view text) const;

  const std::string& source() const { return source_; }
  Engine engine() const { return engine_; }

 private:
  explicit Pattern(std::string source);

  std::string source_;
  Engine engine_ = Engine::Original;
  std::unique_ptr<const re2::RE2> re2_;        // Original, Rewritten, AsciiBoundary
  std::optional<PatternAutomaton> automaton_;  // Automaton
};

}  // namespace velloran::text
