/*
 * Splits a pattern into PatternTokens in one left-to-right pass of a byte cursor over the text.
 * tokenize_pattern makes one Reader per call, and run() hands each position to top_level(), which
 * reads one token (several for \Q...\E) and moves i_ past it, so every begin/end is a byte offset
 * into the pattern. A bracketed class collects its ClassItems inside a single Class token, and
 * escapes share escaped_code_point() between the top level and classes. Any construct the reader
 * does not know makes its function return false, and that false ends the whole pass with nullopt.
 */
#include "pattern/pattern_syntax.h"

#include "text/unicode.h"

namespace velloran::text {
namespace {

using Kind = PatternToken::Kind;

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// -1 marks a non-hex byte; every caller tests for a negative value before using the digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

class Reader {
 public:
  explicit Reader(std::string_view p) : p_(p) {}

  // Each successful top_level() consumes at least one byte, so the loop ends; the first failure
  // throws away every token read so far.
  std::optional<std::vector<PatternToken>> run() {
    while (i_ < p_.size()) {
      if (!top_level()) return std::nullopt;
    }
    return std::move(tokens_);
  }

 private:
  bool at(size_t k, char c) const { return k < p_.size() && p_[k] == c; }

  // end is taken from i_, so a caller must move i_ past the token's bytes before pushing it; the
  // returned reference lets it fill the kind's own fields and is good only until the next push.
  PatternToken& push(Kind kind, size_t begin) {
    PatternToken& t = tokens_.emplace_back();
    t.kind = kind;
    t.begin = begin;
    t.end = i_;
    return t;
  }

  // One code point of the text at i_, read as RE2 reads it: a surrogate's
  // three bytes too.
  bool next_code_point(char32_t& cp) {
    Utf8Char ch = decode_utf8_with_surrogates(p_, i_);
    if (ch.cp == kNotAChar) return false;
    cp = ch.cp;
    i_ += ch.size;
    return true;
  }

  // A non-negative count without leading zeros, as a repetition reads it;
  // a longer number makes the brace no repetition at all.
  static bool read_count(std::string_view s, size_t& k, int& n) {
    // "007" fails at once (a leading zero before a digit), "0" and "12" succeed, and the cap is
    // tested before each further digit, so at most nine digits fit: a tenth digit after 123456789
    // fails instead of overflowing int.
    if (k >= s.size() || s[k] < '0' || s[k] > '9') return false;
    if (s[k] == '0' && k + 1 < s.size() && s[k + 1] >= '0' && s[k + 1] <= '9') return false;
    n = 0;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') {
      if (n >= 100000000) return false;
      n = n * 10 + (s[k] - '0');
      ++k;
    }
    return true;
  }

  // {n}, {n,} or {n,m} at i_; false leaves i_ alone (the brace is a literal).
  bool read_braces(int& min, int& max) {
    // k starts just past the '{': "{3}" gives min = max = 3, "{3,}" gives max = -1, "{3,5}" gives
    // 3 and 5, while "{,5}" or an unclosed brace returns false.
    size_t k = i_ + 1;
    if (!read_count(p_, k, min)) return false;
    if (k >= p_.size()) return false;
    if (p_[k] == ',') {
      ++k;
      if (k >= p_.size()) return false;
      if (p_[k] == '}') {
        max = -1;
      } else if (!read_count(p_, k, max)) {
        return false;
      }
    } else {
      max = min;
    }
    if (k >= p_.size() || p_[k] != '}') return false;
    i_ = k + 1;
    return true;
  }

  // The escape at i_ (a backslash) that stands for one code point.
  bool escaped_code_point(char32_t& cp) {
    if (i_ + 1 >= p_.size()) return false;
    char c = p_[i_ + 1];
    // i_ is moved past the backslash and its letter before any digit is read; a false return
    // leaves it moved, but every false ends the whole pass.
    i_ += 2;
    switch (c) {
      case '1': case '2': case '3': case '4': case '5': case '6': case '7':
        // A lone digit would be a back-reference: only \1 followed by an
        // octal digit is a code.
        if (i_ >= p_.size() || !is_octal(p_[i_])) return false;
        [[fallthrough]];
      case '0': {
        // At most two more octal digits follow the first: "\012" gives 10, "\123" gives 83, and
        // "\1234" stops at 83, leaving the 4 for the next token.
        uint32_t v = static_cast<uint32_t>(c - '0');
        for (int d = 0; d < 2 && i_ < p_.size() && is_octal(p_[i_]); ++d, ++i_)
          v = v * 8 + static_cast<uint32_t>(p_[i_] - '0');
        cp = v;
        return true;
      }
      case 'x': {
        if (at(i_, '{')) {
          size_t k = i_ + 1;
          uint32_t v = 0;
          int digits = 0;
          for (; k < p_.size() && hex_value(p_[k]) >= 0; ++k, ++digits) {
            v = v * 16 + static_cast<uint32_t>(hex_value(p_[k]));
            // Tested after each digit, so v is at most 0x10FFFF before the next multiply and
            // cannot wrap; leading zeros still work, e.g. "\x{0041}" gives 0x41.
            if (v > 0x10FFFF) return false;
          }
          if (digits == 0 || !at(k, '}')) return false;
          i_ = k + 1;
          cp = v;
          return true;
        }
        // Without braces exactly two hex digits are needed: "\x41" gives 0x41, and "\x4" fails.
        if (i_ + 1 >= p_.size() || hex_value(p_[i_]) < 0 || hex_value(p_[i_ + 1]) < 0) return false;
        cp = static_cast<char32_t>(hex_value(p_[i_]) * 16 + hex_value(p_[i_ + 1]));
        i_ += 2;
        return true;
      }
      case 'a': cp = 7; return true;
      case 'f': cp = 12; return true;
      case 't': cp = 9; return true;
      case 'n': cp = 10; return true;
      case 'r': cp = 13; return true;
      case 'v': cp = 11; return true;
      default:
        // ASCII punctuation escapes itself ("\." is '.'); letters not listed above, the digits 8
        // and 9 and non-ASCII bytes fail.
        if (static_cast<unsigned char>(c) < 0x80 && !is_ascii_alnum(c)) {
          cp = static_cast<char32_t>(c);
          return true;
        }
        return false;
    }
  }

  // \d \D \s \S \w \W at i_.
  bool perl_class_at(char& letter, bool& negated) const {
    // Only looks: the caller advances i_ by two. An upper-case letter maps to its lower-case class
    // with negated set, so \W gives 'w' and true.
    if (i_ + 1 >= p_.size() || p_[i_] != '\\') return false;
    char c = p_[i_ + 1];
    switch (c) {
      case 'd': case 's': case 'w': letter = c; negated = false; return true;
      case 'D': case 'S': case 'W': letter = static_cast<char>(c - 'A' + 'a'); negated = true; return true;
      default: return false;
    }
  }

  // \pN, \p{Name}, \p{^Name} and their \P forms at i_ (a backslash).
  bool unicode_group(std::string& name, bool& negated) {
    // Needs at least one byte after the 'p' or 'P'; both callers test this first. A leading '^'
    // flips the sign, so \P{^L} ends up not negated.
    negated = p_[i_ + 1] == 'P';
    i_ += 2;
    if (at(i_, '{')) {
      // The name runs to the first '}' and is not checked here; without braces it is one code
      // point's bytes, so \pL names "L".
      size_t close = p_.find('}', i_);
      if (close == std::string_view::npos) return false;
      name.assign(p_.substr(i_ + 1, close - i_ - 1));
      i_ = close + 1;
    } else {
      size_t start = i_;
      char32_t cp;
      if (i_ >= p_.size() || !next_code_point(cp)) return false;
      name.assign(p_.substr(start, i_ - start));
    }
    if (!name.empty() && name[0] == '^') {
      negated = !negated;
      name.erase(0, 1);
    }
    return true;
  }

  bool class_char(char32_t& cp) {
    // Only code-point escapes are accepted here, so position escapes such as \A fail inside a
    // class.
    if (p_[i_] == '\\') return escaped_code_point(cp);
    return next_code_point(cp);
  }

  bool bracket_class() {
    size_t begin = i_;
    ++i_;  // [
    PatternToken t;
    t.kind = Kind::Class;
    if (at(i_, '^')) {
      t.negated = true;
      ++i_;
    }
    // first lets a ']' directly after "[" or "[^" be a member, so "[]a]" holds ']' and 'a'.
    bool first = true;
    while (i_ < p_.size() && (p_[i_] != ']' || first)) {
      first = false;
      ClassItem item;
      item.begin = i_;
      // "[:" opens a POSIX name only when a ":]" follows later; otherwise the '[' falls through
      // and is read as a literal member.
      if (p_.size() - i_ > 2 && p_[i_] == '[' && p_[i_ + 1] == ':') {
        size_t close = p_.find(":]", i_ + 2);
        if (close != std::string_view::npos) {
          std::string_view name = p_.substr(i_ + 2, close - i_ - 2);
          item.kind = ClassItem::Kind::Posix;
          if (!name.empty() && name[0] == '^') {
            item.negated = true;
            name.remove_prefix(1);
          }
          item.name.assign(name);
          i_ = close + 2;
          item.end = i_;
          t.items.push_back(std::move(item));
          continue;
        }
      }
      // Tested before class_char() because escaped_code_point() refuses the letters p and P.
      if (p_.size() - i_ > 2 && p_[i_] == '\\' && (p_[i_ + 1] == 'p' || p_[i_ + 1] == 'P')) {
        item.kind = ClassItem::Kind::Unicode;
        if (!unicode_group(item.name, item.negated)) return false;
        item.end = i_;
        t.items.push_back(std::move(item));
        continue;
      }
      if (perl_class_at(item.perl, item.negated)) {
        item.kind = ClassItem::Kind::Perl;
        i_ += 2;
        item.end = i_;
        t.items.push_back(std::move(item));
        continue;
      }
      if (!class_char(item.lo)) return false;
      item.hi = item.lo;
      // A '-' just before ']' is a literal member, so "[a-]" holds 'a' and '-'; "[z-a]" fails
      // because hi < lo.
      if (p_.size() - i_ >= 2 && p_[i_] == '-' && p_[i_ + 1] != ']') {
        ++i_;
        if (!class_char(item.hi) || item.hi < item.lo) return false;
      }
      item.end = i_;
      t.items.push_back(std::move(item));
    }
    if (!at(i_, ']')) return false;
    ++i_;
    t.begin = begin;
    t.end = i_;
    // Built locally instead of through push() because its end is known only after the closing ']'.
    tokens_.push_back(std::move(t));
    return true;
  }

  bool group_open() {
    size_t begin = i_;
    if (!at(i_ + 1, '?')) {
      ++i_;
      push(Kind::Open, begin);
      return true;
    }
    // "(?P<name>" and "(?<name>" both give a plain Open; the name is skipped up to the first '>'
    // and not kept, and "(?P=name)" fails because '<' must follow.
    if (at(i_ + 2, 'P') || at(i_ + 2, '<')) {
      size_t name_at = i_ + (p_[i_ + 2] == 'P' ? 3 : 2);
      if (!at(name_at, '<')) return false;
      size_t close = p_.find('>', name_at);
      if (close == std::string_view::npos) return false;
      i_ = close + 1;
      push(Kind::Open, begin);
      return true;
    }
    // Trace "(?i-s:": i puts kFoldCase in on, '-' switches to clearing, s puts kDotNewline in off,
    // ':' pushes the Open. A flag repeated on the other side moves masks, so "(?i-i)" ends with on
    // = 0 and off = kFoldCase; a second '-' fails.
    i_ += 2;
    uint8_t on = 0, off = 0;
    bool negated = false;
    while (i_ < p_.size()) {
      char c = p_[i_++];
      uint8_t flag = 0;
      switch (c) {
        case 'i': flag = kFoldCase; break;
        case 'm': flag = kMultiLine; break;
        case 's': flag = kDotNewline; break;
        case 'U': flag = kUngreedy; break;
        case '-':
          if (negated) return false;
          negated = true;
          continue;
        case ':':
        case ')': {
          PatternToken& t = push(Kind::Open, begin);
          // ')' ends "(?flags)" with no group body; "(?:" alone is a non-capturing group with both
          // masks zero.
          t.flags_only = c == ')';
          t.set_flags = on;
          t.clear_flags = off;
          return true;
        }
        default: return false;
      }
      if (negated) {
        off |= flag;
        on &= static_cast<uint8_t>(~flag);
      } else {
        on |= flag;
        off &= static_cast<uint8_t>(~flag);
      }
    }
    return false;
  }

  bool repeat(int min, int max, size_t begin) {
    // The lazy '?' is taken into the token's bytes, but the token does not record laziness.
    if (at(i_, '?')) ++i_;  // non-greedy
    PatternToken& t = push(Kind::Repeat, begin);
    t.min = min;
    t.max = max;
    return true;
  }

  bool top_level() {
    size_t begin = i_;
    char c = p_[i_];
    switch (c) {
      case '\\': return escape();
      case '[': return bracket_class();
      case '(': return group_open();
      case ')': ++i_; push(Kind::Close, begin); return true;
      case '|': ++i_; push(Kind::Or, begin); return true;
      case '.': ++i_; push(Kind::AnyChar, begin); return true;
      case '^': ++i_; push(Kind::Caret, begin); return true;
      case '$': ++i_; push(Kind::Dollar, begin); return true;
      case '*': ++i_; return repeat(0, -1, begin);
      case '+': ++i_; return repeat(1, -1, begin);
      case '?': ++i_; return repeat(0, 1, begin);
      case '{': {
        int min = 0, max = 0;
        if (read_braces(min, max)) return repeat(min, max, begin);
        // Only the '{' becomes a literal; the rest, e.g. ",5}" of "{,5}", is read as later tokens.
        ++i_;
        push(Kind::Literal, begin).cp = '{';
        return true;
      }
      default: {
        char32_t cp;
        // Bytes that do not decode as a code point end the pass.
        if (!next_code_point(cp)) return false;
        push(Kind::Literal, begin).cp = cp;
        return true;
      }
    }
  }

  bool escape() {
    size_t begin = i_;
    if (i_ + 1 >= p_.size()) return false;
    char c = p_[i_ + 1];
    Kind simple;
    switch (c) {
      case 'A': simple = Kind::TextBegin; break;
      case 'z': simple = Kind::TextEnd; break;
      case 'b': simple = Kind::WordBoundary; break;
      case 'B': simple = Kind::NotWordBoundary; break;
      case 'C': simple = Kind::AnyByte; break;
      case 'Q': {
        // Everything up to \E (or the end) is literal, backslashes too.
        i_ += 2;
        // Each code point gets its own Literal with its own begin; an unclosed \Q runs to the end
        // of the pattern and still succeeds.
        while (i_ < p_.size()) {
          if (p_[i_] == '\\' && at(i_ + 1, 'E')) {
            i_ += 2;
            break;
          }
          size_t at_char = i_;
          char32_t cp;
          if (!next_code_point(cp)) return false;
          push(Kind::Literal, at_char).cp = cp;
        }
        return true;
      }
      case 'p':
      case 'P': {
        std::string name;
        bool negated = false;
        if (p_.size() - i_ <= 2 || !unicode_group(name, negated)) return false;
        PatternToken& t = push(Kind::Unicode, begin);
        t.name = std::move(name);
        t.negated = negated;
        return true;
      }
      default: {
        char letter;
        bool negated;
        // Perl classes are tried first because escaped_code_point() refuses letters.
        if (perl_class_at(letter, negated)) {
          i_ += 2;
          PatternToken& t = push(Kind::Perl, begin);
          t.perl = letter;
          t.negated = negated;
          return true;
        }
        char32_t cp;
        if (!escaped_code_point(cp)) return false;
        push(Kind::Literal, begin).cp = cp;
        return true;
      }
    }
    // Reached only by the two-byte escapes whose case breaks out of the switch.
    i_ += 2;
    push(simple, begin);
    return true;
  }

  std::string_view p_;
  size_t i_ = 0;
  std::vector<PatternToken> tokens_;
};

}  // namespace

std::optional<std::vector<PatternToken>> tokenize_pattern(std::string_view pattern) {
  return Reader(pattern).run();
}

}  // namespace velloran::text
