// A pattern run as a Thompson automaton over code points, stepped in lock
// step (every live state at once), so a search costs at most the text's
// length times the automaton's size whatever the pattern. It exists for the
// patterns RE2 cannot run with Unicode meaning: RE2's \b and \B only know
// ASCII word characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "text/char_set.h"
#include "text/pattern_syntax.h"

namespace velloran::text {

class PatternAutomaton {
 public:
  // The automaton of a tokenized pattern (one RE2 accepts); nullopt for what
  // it cannot run: \C (a single byte), a \p name without Unicode data here,
  // groups nested more than 1000 deep, or a pattern too large.
  static std::optional<PatternAutomaton> build(const std::vector<PatternToken>& tokens);

  // Whether the pattern matches anywhere in `text`. A byte that starts no
  // well-formed UTF-8 character is a position of its own that no class,
  // literal or dot matches and that is no word character.
  bool search(std::string_view text) const;

  size_t size() const { return program_.size(); }

  enum class Assertion : uint8_t {
    TextBegin, TextEnd, LineBegin, LineEnd, WordBoundary, NotWordBoundary
  };
  enum class Op : uint8_t { Set, Assert, Split, Jump, Match };
  struct Instruction {
    Op op;
    uint32_t x = 0;  // Set: index into sets; Assert: Assertion; Split, Jump: target
    uint32_t y = 0;  // Split: second target
  };
  // A class with a bitmap for ASCII, which most texts are made of.
  struct Set {
    uint64_t ascii[2] = {0, 0};
    CharSet chars;
    bool contains(char32_t c) const {
      return c < 128 ? (ascii[c >> 6] >> (c & 63)) & 1 : chars.contains(c);
    }
  };

 private:
  std::vector<Instruction> program_;
  std::vector<Set> sets_;
};

}  // namespace velloran::text
