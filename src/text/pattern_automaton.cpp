/*
 * Turns a tokenized pattern into a Thompson program and searches text with it. Parser reads the
 * tokens into a Node tree, resolving each literal, dot and class to a CharSet in a shared vector
 * and each ^, $ and case flag where it stands. Compiler flattens the tree into Set, Assert, Split
 * and Jump instructions, and build appends Match and gives each set an ASCII bitmap. search
 * decodes the text one code point at a time and advances every live instruction together in two
 * sparse state lists, starting a new attempt at each position so the search is unanchored.
 */
#include "text/pattern_automaton.h"

#include <memory>
#include <new>

#include "text/pattern_classes.h"

namespace velloran::text {
namespace {

using Kind = PatternToken::Kind;
using Assertion = PatternAutomaton::Assertion;
using Op = PatternAutomaton::Op;
using Instruction = PatternAutomaton::Instruction;

// Far above what any pattern RE2 accepts needs (its own program limit is
// smaller), so only a pathological pattern meets it.
constexpr size_t kMaxInstructions = size_t{1} << 22;
// The parser and the compiler recurse once per group level; RE2 itself may
// accept deeper nesting, which is refused here to keep the stack small.
constexpr int kMaxGroupDepth = 1000;

// Repeat has exactly one kid, repeated min to max times, where a negative max means no upper
// bound; Concat and Alternate keep their parts in order, and Empty emits no instruction.
struct Node {
  enum class Type : uint8_t { Empty, Set, Assert, Concat, Alternate, Repeat };
  Type type = Type::Empty;
  uint32_t arg = 0;  // Set: set index; Assert: Assertion
  int min = 0, max = 0;
  std::vector<Node> kids;
};

// Reads the tokens into a tree, resolving every class to a set under the
// case and dot flags in force where it stands.
class Parser {
 public:
  Parser(const std::vector<PatternToken>& tokens, std::vector<CharSet>& sets)
      : tokens_(tokens), sets_(sets) {}

  // Fails when any step failed or tokens remain: alternation stops at a Close, so a Close with no
  // Open before it leaves pos_ short of the end.
  std::optional<Node> run() {
    Node root = alternation();
    if (failed_ || pos_ != tokens_.size()) return std::nullopt;
    return root;
  }

 private:
  Node set_node(CharSet set) {
    Node n;
    n.type = Node::Type::Set;
    // The node names its set by its position in sets_, the order build keeps when it makes the
    // program's set table.
    n.arg = static_cast<uint32_t>(sets_.size());
    sets_.push_back(std::move(set));
    return n;
  }

  static Node assert_node(Assertion a) {
    Node n;
    n.type = Node::Type::Assert;
    n.arg = static_cast<uint32_t>(a);
    return n;
  }

  bool fold() const { return (flags_ & kFoldCase) != 0; }

  // A named set as a class member: folded first, then negated, so that a
  // negated set under (?i) leaves out every case form of its members.
  CharSet member(const CharSet& set, bool negated) const {
    CharSet s = fold() ? fold_closure(set) : set;
    return negated ? s.complement() : s;
  }

  std::optional<CharSet> item_set(const ClassItem& item) const {
    switch (item.kind) {
      case ClassItem::Kind::Range: {
        CharSet s = CharSet::of(item.lo, item.hi);
        return fold() ? fold_closure(s) : s;
      }
      case ClassItem::Kind::Perl:
        return member(perl_class(item.perl), item.negated);
      case ClassItem::Kind::Posix: {
        // An unknown POSIX name yields nullopt, which atom turns into failure of the whole build.
        const CharSet* s = posix_class(item.name);
        if (!s) return std::nullopt;
        return member(*s, item.negated);
      }
      case ClassItem::Kind::Unicode: {
        const CharSet* s = unicode_group(item.name);
        if (!s) return std::nullopt;
        return member(*s, item.negated);
      }
    }
    return std::nullopt;
  }

  Node alternation() {
    Node first = concatenation();
    // Without a | the concatenation is returned as it is, adding no Alternate level.
    if (pos_ >= tokens_.size() || tokens_[pos_].kind != Kind::Or) return first;
    Node alt;
    alt.type = Node::Type::Alternate;
    alt.kids.push_back(std::move(first));
    while (pos_ < tokens_.size() && tokens_[pos_].kind == Kind::Or) {
      ++pos_;
      alt.kids.push_back(concatenation());
    }
    return alt;
  }

  Node concatenation() {
    Node cat;
    cat.type = Node::Type::Concat;
    while (pos_ < tokens_.size() && !failed_) {
      const PatternToken& t = tokens_[pos_];
      if (t.kind == Kind::Or || t.kind == Kind::Close) break;
      if (t.kind == Kind::Open && t.flags_only) {
        // A flags-only group such as (?i) changes the flags for the rest of the enclosing group,
        // later branches included, until atom restores the flags saved at that group's Open; at
        // top level it lasts to the end.
        flags_ = static_cast<uint8_t>((flags_ | t.set_flags) & ~t.clear_flags);
        ++pos_;
        continue;
      }
      Node a = atom();
      // Each following quantifier wraps the atom so far, so stacked quantifiers nest with the
      // first innermost.
      while (pos_ < tokens_.size() && tokens_[pos_].kind == Kind::Repeat) {
        Node r;
        r.type = Node::Type::Repeat;
        r.min = tokens_[pos_].min;
        r.max = tokens_[pos_].max;
        r.kids.push_back(std::move(a));
        a = std::move(r);
        ++pos_;
      }
      cat.kids.push_back(std::move(a));
    }
    return cat;
  }

  Node atom() {
    const PatternToken& t = tokens_[pos_++];
    switch (t.kind) {
      case Kind::Open: {
        if (++depth_ > kMaxGroupDepth) break;
        uint8_t saved = flags_;
        // A group's own flags hold inside it only: saved is put back after its Close.
        flags_ = static_cast<uint8_t>((flags_ | t.set_flags) & ~t.clear_flags);
        Node inner = alternation();
        if (pos_ >= tokens_.size() || tokens_[pos_].kind != Kind::Close) {
          failed_ = true;
          return Node{};
        }
        ++pos_;
        flags_ = saved;
        --depth_;
        return inner;
      }
      case Kind::Literal: {
        CharSet s = CharSet::of(t.cp, t.cp);
        return set_node(fold() ? fold_closure(s) : s);
      }
      case Kind::AnyChar: {
        CharSet s = CharSet::of(0, kMaxCodePoint);
        if (!(flags_ & kDotNewline)) s = CharSet::of('\n', '\n').complement();
        return set_node(std::move(s));
      }
      case Kind::Caret:
        // Under the m flag ^ and $ also match next to a newline; otherwise only at the text's
        // ends.
        return assert_node((flags_ & kMultiLine) ? Assertion::LineBegin : Assertion::TextBegin);
      case Kind::Dollar:
        return assert_node((flags_ & kMultiLine) ? Assertion::LineEnd : Assertion::TextEnd);
      case Kind::TextBegin: return assert_node(Assertion::TextBegin);
      case Kind::TextEnd: return assert_node(Assertion::TextEnd);
      case Kind::WordBoundary: return assert_node(Assertion::WordBoundary);
      case Kind::NotWordBoundary: return assert_node(Assertion::NotWordBoundary);
      case Kind::Perl: return set_node(member(perl_class(t.perl), t.negated));
      case Kind::Unicode: {
        const CharSet* s = unicode_group(t.name);
        if (!s) break;
        return set_node(member(*s, t.negated));
      }
      case Kind::Class: {
        CharSet s;
        // Each item is folded on its own and the union is negated last, so [^a] under (?i) leaves
        // out both a and A.
        for (const ClassItem& item : t.items) {
          auto part = item_set(item);
          if (!part) {
            failed_ = true;
            return Node{};
          }
          s.add(*part);
        }
        return set_node(t.negated ? s.complement() : s);
      }
      // \C and tokens that cannot begin an atom fail the build; Pattern::compile then takes
      // another engine.
      case Kind::AnyByte:
      case Kind::Close:
      case Kind::Or:
      case Kind::Repeat:
        break;
    }
    failed_ = true;
    return Node{};
  }

  const std::vector<PatternToken>& tokens_;
  std::vector<CharSet>& sets_;
  size_t pos_ = 0;
  uint8_t flags_ = 0;
  int depth_ = 0;
  bool failed_ = false;
};

class Compiler {
 public:
  explicit Compiler(std::vector<Instruction>& program) : program_(program) {}

  bool emit(const Node& n) {
    // The limit is checked on entry to each node, so the program can pass it by a few Split or
    // Jump instructions; build checks again after adding Match.
    if (program_.size() > kMaxInstructions) return false;
    switch (n.type) {
      case Node::Type::Empty:
        return true;
      case Node::Type::Set:
        program_.push_back({Op::Set, n.arg, 0});
        return true;
      case Node::Type::Assert:
        program_.push_back({Op::Assert, n.arg, 0});
        return true;
      case Node::Type::Concat:
        for (const Node& k : n.kids)
          if (!emit(k)) return false;
        return true;
      case Node::Type::Alternate: {
        // split L1, next; L1: kid; jump end; next: split ... ; last kid
        std::vector<size_t> jumps;
        // For a|b|c this yields 0 Split(1,3), 1 Set a, 2 Jump 7, 3 Split(4,6), 4 Set b, 5 Jump 7,
        // 6 Set c, the jumps patched to 7 once the last kid is in.
        for (size_t i = 0; i + 1 < n.kids.size(); ++i) {
          size_t split = here();
          program_.push_back({Op::Split, 0, 0});
          program_[split].x = here();
          if (!emit(n.kids[i])) return false;
          jumps.push_back(here());
          program_.push_back({Op::Jump, 0, 0});
          program_[split].y = here();
        }
        if (!emit(n.kids.back())) return false;
        for (size_t j : jumps) program_[j].x = here();
        return true;
      }
      case Node::Type::Repeat: {
        const Node& kid = n.kids[0];
        // Required copies come first, each a full copy of the kid's code, so a{3} costs three
        // times a's size.
        for (int i = 0; i < n.min; ++i)
          if (!emit(kid)) return false;
        // The body jumps back to the Split; a kid that can match empty makes a cycle, which add
        // ends by skipping states already in its list.
        if (n.max < 0) {
          size_t loop = here();
          program_.push_back({Op::Split, 0, 0});
          program_[loop].x = here();
          if (!emit(kid)) return false;
          program_.push_back({Op::Jump, static_cast<uint32_t>(loop), 0});
          program_[loop].y = here();
          return true;
        }
        std::vector<size_t> splits;
        // Every optional copy sits behind a Split whose second target is the end, so skipping one
        // skips the rest: a{1,3} is 0 Set a, 1 Split(2,5), 2 Set a, 3 Split(4,5), 4 Set a.
        for (int i = n.min; i < n.max; ++i) {
          splits.push_back(here());
          program_.push_back({Op::Split, 0, 0});
          program_[splits.back()].x = here();
          if (!emit(kid)) return false;
        }
        for (size_t s : splits) program_[s].y = here();
        return true;
      }
    }
    return false;
  }

 private:
  uint32_t here() const { return static_cast<uint32_t>(program_.size()); }
  std::vector<Instruction>& program_;
};

// A sparse set of instruction indices: constant-time insert, test and clear.
class StateList {
 public:
  // Uses 2 * n words of `memory`.
  StateList(uint32_t* memory, size_t n) : dense_(memory), sparse_(memory + n) {}
  // A stale sparse_ entry counts only if it points below size_ at a dense slot holding pc, which
  // is what lets clear() just reset size_.
  bool contains(uint32_t pc) const {
    uint32_t i = sparse_[pc];
    return i < size_ && dense_[i] == pc;
  }
  // pc must be below n and not yet in the list, or dense_ overflows; add tests contains before
  // each insert.
  void insert(uint32_t pc) {
    sparse_[pc] = size_;
    dense_[size_++] = pc;
  }
  void clear() { size_ = 0; }
  uint32_t size() const { return size_; }
  uint32_t operator[](uint32_t i) const { return dense_[i]; }

 private:
  uint32_t* dense_;
  uint32_t* sparse_;
  uint32_t size_ = 0;
};

// Sentinels for a position's neighbours: no character (the text's ends) and
// a byte sequence that is no UTF-8 character. Neither is in any set.
constexpr char32_t kNoChar = 0xFFFFFFFF;
constexpr char32_t kBadChar = 0xFFFFFFFE;

// The ASCII test gives word_chars()'s answer for ASCII without a set lookup; the bound keeps both
// sentinels out.
bool is_word(char32_t c) {
  if (c < 128) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  }
  return c <= kMaxCodePoint && word_chars().contains(c);
}

// The characters on either side of a place in the text, and whether each
// is a word character.
struct Position {
  char32_t before = kNoChar;
  char32_t after = kNoChar;
  bool word_before = false;
  bool word_after = false;
};

bool holds(Assertion a, const Position& p) {
  switch (a) {
    case Assertion::TextBegin: return p.before == kNoChar;
    case Assertion::TextEnd: return p.after == kNoChar;
    case Assertion::LineBegin: return p.before == kNoChar || p.before == '\n';
    case Assertion::LineEnd: return p.after == kNoChar || p.after == '\n';
    // The missing side at an end of the text is non-word, so \b holds before and after "ab" but
    // not between a and b.
    case Assertion::WordBoundary: return p.word_before != p.word_after;
    case Assertion::NotWordBoundary: return p.word_before == p.word_after;
  }
  return false;
}

// The code point at i, moving i past it; a byte that starts no well-formed
// sequence is kBadChar and moves i by one.
char32_t decode(std::string_view text, size_t& i) {
  // Past the end i does not move and kNoChar marks the end for search.
  if (i >= text.size()) return kNoChar;
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  size_t len;
  char32_t cp, least;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, least = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, least = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, least = 0x10000;
  } else {
    ++i;
    return kBadChar;
  }
  if (text.size() - i < len) {
    ++i;
    return kBadChar;
  }
  for (size_t k = 1; k < len; ++k) {
    unsigned char b = byte(i + k);
    // Only the lead byte is consumed, so this byte is read again as the next character: "\xC3A"
    // gives kBadChar then A.
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kBadChar;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (E0 80 80 gives 0, below 0x800), values past kMaxCodePoint (F4 90 80 80
  // gives 0x110000) and surrogates (ED A0 80 gives 0xD800).
  if (cp < least || cp > kMaxCodePoint || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kBadChar;
  }
  i += len;
  return cp;
}

}  // namespace

std::optional<PatternAutomaton> PatternAutomaton::build(const std::vector<PatternToken>& tokens) {
  std::vector<CharSet> sets;
  auto root = Parser(tokens, sets).run();
  if (!root) return std::nullopt;
  PatternAutomaton a;
  if (!Compiler(a.program_).emit(*root)) return std::nullopt;
  a.program_.push_back({Op::Match, 0, 0});
  if (a.program_.size() > kMaxInstructions) return std::nullopt;
  a.sets_.reserve(sets.size());
  for (CharSet& s : sets) {
    Set compiled;
    for (const auto& [lo, hi] : s.ranges()) {
      // Bit c & 63 of word c >> 6 holds each ASCII member: 'A' (65) is bit 1 of word 1, which
      // Set::contains reads instead of the CharSet.
      for (char32_t c = lo; c <= hi && c < 128; ++c) compiled.ascii[c >> 6] |= uint64_t{1} << (c & 63);
    }
    compiled.chars = std::move(s);
    a.sets_.push_back(std::move(compiled));
  }
  return a;
}

bool PatternAutomaton::search(std::string_view text) const {
  const size_t n = program_.size();
  // Each list takes 2n words and holds at most n states; zeroing keeps sparse_ from reading
  // uninitialized words.
  std::unique_ptr<uint32_t[]> memory(new uint32_t[4 * n]());  // both state lists
  StateList current(memory.get(), n), next(memory.get() + 2 * n, n);
  std::vector<uint32_t> stack;
  stack.reserve(16);

  // Adds pc and every state reachable from it without reading a character;
  // true when the match state is among them.
  auto add = [&](StateList& list, uint32_t start, const Position& at) {
    stack.push_back(start);
    while (!stack.empty()) {
      uint32_t pc = stack.back();
      stack.pop_back();
      // Visited states are skipped, bounding the work per position by n and ending cycles through
      // empty loops.
      if (list.contains(pc)) continue;
      list.insert(pc);
      const Instruction& inst = program_[pc];
      switch (inst.op) {
        case Op::Match:
          stack.clear();
          return true;
        case Op::Set:
          break;
        case Op::Assert:
          // An assertion is tested at this position only; if it fails the thread ends here.
          if (holds(static_cast<Assertion>(inst.x), at)) stack.push_back(pc + 1);
          break;
        case Op::Jump:
          stack.push_back(inst.x);
          break;
        case Op::Split:
          stack.push_back(inst.y);
          stack.push_back(inst.x);
          break;
      }
    }
    return false;
  };

  size_t i = 0;
  Position at;
  at.after = decode(text, i);
  at.word_after = is_word(at.after);
  for (;;) {
    // Adding state 0 at every position starts an attempt there; states carried from the last step
    // stay in current. It also runs at the text's end, so an empty pattern or $ can match there.
    if (add(current, 0, at)) return true;
    if (at.after == kNoChar) return false;
    // following's left side is at.after with its word flag carried over, so each character is
    // decoded and classed once.
    Position following{at.after, decode(text, i), at.word_after, false};
    following.word_after = is_word(following.after);
    next.clear();
    for (uint32_t k = 0; k < current.size(); ++k) {
      uint32_t pc = current[k];
      const Instruction& inst = program_[pc];
      // Only Set states read a character; those holding at.after move to pc + 1, closed at
      // following so assertions see the next place.
      if (inst.op == Op::Set && sets_[inst.x].contains(at.after) && add(next, pc + 1, following))
        return true;
    }
    std::swap(current, next);
    at = following;
  }
}

}  // namespace velloran::text
