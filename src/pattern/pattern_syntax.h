// The tokens of a pattern as RE2's Perl-like syntax reads them. Only
// patterns RE2 has already accepted are tokenized, so the reader trusts the
// syntax and says no only to what it does not know.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::text {

// Flags a group can switch on or off: (?i), (?m), (?s), (?U).
enum PatternFlag : uint8_t {
  kFoldCase = 1,    // i
  kMultiLine = 2,   // m: ^ and $ also at line ends
  kDotNewline = 4,  // s
  kUngreedy = 8,    // U: no effect on whether a text matches
};

// One member of a bracketed class.
struct ClassItem {
  enum class Kind : uint8_t { Range, Perl, Posix, Unicode };
  Kind kind = Kind::Range;
  bool negated = false;      // \D, [:^alpha:], \P{..}, \p{^..}
  char32_t lo = 0, hi = 0;   // Range, both ends included
  char perl = 0;             // Perl: 'd', 's' or 'w'
  std::string name;          // Posix, Unicode
  size_t begin = 0, end = 0; // its bytes in the pattern
};

struct PatternToken {
  enum class Kind : uint8_t {
    Literal,          // one code point
    AnyChar,          // .
    Caret,            // ^
    Dollar,           // $
    TextBegin,        // \A
    TextEnd,          // \z
    WordBoundary,     // \b
    NotWordBoundary,  // \B
    AnyByte,          // \C
    Perl,             // \d \s \w and negations
    Unicode,          // \pN \p{Name} and negations
    Class,            // [...]
    Open,             // ( (?: (?P<name> (?flags: or, with flags_only, (?flags)
    Close,            // )
    Or,               // |
    Repeat,           // * + ? {n} {n,} {n,m}, greedy or not
  };
  Kind kind = Kind::Literal;
  size_t begin = 0, end = 0;  // its bytes in the pattern
  char32_t cp = 0;            // Literal
  char perl = 0;              // Perl
  bool negated = false;       // Perl, Unicode, Class
  std::string name;           // Unicode
  std::vector<ClassItem> items;  // Class
  int min = 0, max = 0;       // Repeat; max -1: no upper bound
  bool flags_only = false;    // Open: (?flags) changes the enclosing group
  uint8_t set_flags = 0, clear_flags = 0;  // Open

  // \b or \B, whose meaning the engine has to keep Unicode.
  bool is_word_boundary() const {
    return kind == Kind::WordBoundary || kind == Kind::NotWordBoundary;
  }
};

// The tokens of `pattern`, or nullopt where the text holds something this
// reader does not know (which RE2 would have refused).
std::optional<std::vector<PatternToken>> tokenize_pattern(std::string_view pattern);

}  // namespace velloran::text
