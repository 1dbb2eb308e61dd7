// A pattern run as a Thompson automaton over code points, stepped in lock
// step (every live state at once), so a search costs at most the text's
// length times the automaton's size whatever the pattern. It gives \w, \d,
// \s and \b, \B their Unicode meaning, which RE2's own classes and word
// boundary (ASCII only) cannot.
//
// Its size follows the pattern as written: one instruction per class,
// literal or assertion, repetitions copied as RE2 copies them. A class names
// the per-process Unicode sets it is made of instead of copying them, and
// classes that read alike share one set, so a pattern of many \w costs no
// more than one of many ASCII letters.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pattern/char_set.h"
#include "pattern/pattern_syntax.h"

namespace velloran::text {

class PatternAutomaton {
 public:
  // The automaton of a tokenized pattern (one RE2 accepts), at any nesting;
  // nullopt for what it cannot run: \C (a single byte), a \p name without
  // Unicode data here, or a pattern too large.
  static std::optional<PatternAutomaton> build(const std::vector<PatternToken>& tokens);

  // Whether the pattern matches anywhere in `text`. The bytes of a
  // surrogate (ED A0 80 to ED BF BF) are one character, U+D800 to U+DFFF,
  // as RE2 reads them. Any other byte that starts no well-formed UTF-8
  // character is a position of its own that no class, literal or dot
  // matches and that is no word character.
  bool search(std::string_view text) const;

  size_t size() const { return program_.size(); }
  size_t set_count() const { return sets_.size(); }

  enum class Assertion : uint8_t {
    TextBegin, TextEnd, LineBegin, LineEnd, WordBoundary, NotWordBoundary
  };
  enum class Op : uint8_t { Set, Assert, Split, Jump, Match };
  struct Instruction {
    Op op;
    uint32_t x = 0;  // Set: index into sets; Assert: Assertion; Split, Jump: target
    uint32_t y = 0;  // Split: second target
  };
  // A class: the union of its own ranges and of per-process sets (each
  // taken whole or complemented), the whole complemented when negated, with
  // a bitmap for ASCII, which most texts are made of. No code point beyond
  // kMaxCodePoint (the sentinels of search) is in any set.
  struct Set {
    struct Shared {
      const CharSet* set;  // a per-process table, never destroyed
      bool complement;
    };
    uint64_t ascii[2] = {0, 0};
    bool negated = false;
    CharSet own;
    std::vector<Shared> shared;

    bool contains(char32_t c) const {
      if (c < 128) return (ascii[c >> 6] >> (c & 63)) & 1;
      return c <= kMaxCodePoint && in_parts(c);
    }
    // Membership read from the parts, which the bitmap caches for ASCII.
    bool in_parts(char32_t c) const;
  };

 private:
  std::vector<Instruction> program_;
  std::vector<Set> sets_;
  bool word_boundaries_ = false;  // whether a position's word characters matter
};

}  // namespace velloran::text
