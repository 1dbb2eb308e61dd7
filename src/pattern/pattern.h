// A compiled Pattern constraint: RE2's Perl-like syntax (no look-around, no
// back-references), searched anywhere in a text in time linear in the text.
// Unlike RE2's defaults, \w, \d, \s, their negations and \b, \B follow
// Unicode: a word character is alphabetic, a mark, a decimal digit,
// connector punctuation or a join control; a digit is a decimal number; a
// space has the White_Space property. POSIX names such as [[:word:]] keep
// their ASCII meaning.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/pattern_automaton.h"

namespace re2 {
class RE2;
}

namespace velloran::text {

class Pattern {
 public:
  // How a pattern is run on a text that needs Unicode meaning. The
  // automaton runs every pattern it can: all that RE2 accepts but those
  // holding \C (one byte, which a code point automaton cannot read), and
  // its cost follows the pattern as written. A pattern with \C is
  // Rewritten: RE2 runs it with every \w, \d, \s (and negation, inside
  // brackets too) written out as Unicode code point ranges. AsciiFallback
  // is the one inexact case, for patterns with \C: with \b or \B they keep
  // RE2's ASCII word boundary, and if their written-out form is too large
  // they keep RE2's ASCII meaning altogether. Plain: nothing in the pattern
  // depends on Unicode classes, and RE2 runs it as written.
  enum class Engine : uint8_t { Plain, Rewritten, Automaton, AsciiFallback };

  // nullptr when RE2 refuses the pattern: exactly the patterns RE2 accepts
  // compile. Nothing is logged.
  static std::shared_ptr<const Pattern> compile(std::string_view source);

  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;
  ~Pattern();

  // Whether the pattern matches anywhere in `text` (unanchored search).
  // Safe to call from several threads at once.
  bool matches(std::string_view text) const;

  const std::string& source() const { return source_; }
  Engine engine() const;

 private:
  explicit Pattern(std::string source);
  void build_unicode() const;
  void ensure_unicode() const;

  std::string source_;
  // RE2 on the pattern as written. On a text of ASCII characters other
  // than the vertical tab, ASCII and Unicode meanings agree (the vertical
  // tab is the one ASCII White_Space character RE2's \s leaves out), so
  // this serves every such text, and every text when the engine is Plain.
  std::unique_ptr<const re2::RE2> as_written_;
  bool plain_ = true;
  // The engine for the other texts, built on first need: a schema whose
  // texts are all ASCII never pays for the Unicode tables.
  // A mutex rather than std::call_once, which reaches for thread-local
  // storage: that allocation can end the process when memory runs out.
  mutable std::mutex unicode_mutex_;
  mutable std::atomic<bool> unicode_ready_{false};
  mutable Engine engine_ = Engine::Plain;
  mutable std::unique_ptr<const re2::RE2> rewritten_;
  mutable std::optional<PatternAutomaton> automaton_;
  mutable std::vector<PatternToken> tokens_;  // kept until that engine is built
};

namespace internal {
// `source` with each \w, \d, \s (and negation, inside brackets too) written
// out as the ranges of its Unicode set, as RE2 reads them; nullopt once that
// passes 256 KiB. `tokens` are those of `source`. What the Rewritten engine
// runs, and what the fuzz target holds the automaton to.
std::optional<std::string> write_out_perl_classes(std::string_view source,
                                                  const std::vector<PatternToken>& tokens);
}  // namespace internal

}  // namespace velloran::text
