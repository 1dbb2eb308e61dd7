#include "pattern/pattern_automaton.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

#include "pattern/pattern_classes.h"
#include "text/unicode.h"

namespace velloran::text {
namespace {

using Kind = PatternToken::Kind;
using Assertion = PatternAutomaton::Assertion;
using Op = PatternAutomaton::Op;
using Instruction = PatternAutomaton::Instruction;
using Set = PatternAutomaton::Set;

// Far above what any pattern RE2 accepts needs (its own program limit is
// smaller), so only a pathological pattern meets it.
constexpr size_t kMaxInstructions = size_t{1} << 22;
constexpr uint32_t kNone = UINT32_MAX;

// The tree of a pattern, flat: a node names its children by index, so
// nothing that builds, walks or frees it recurses on the nesting.
struct Node {
  enum class Type : uint8_t { Set, Assert, Concat, Alternate, Repeat };
  Type type = Type::Concat;  // of no kids: the empty pattern
  uint32_t arg = 0;  // Set: set index; Assert: Assertion; Repeat: the repeated node
  int min = 0, max = 0;         // Repeat; max -1: no upper bound
  std::vector<uint32_t> kids;  // Concat, Alternate
};

// The sets of a pattern's classes, one per distinct class under the flags
// that shape it: a class that reads the same as an earlier one shares its set.
class SetTable {
 public:
  explicit SetTable(std::vector<Set>& sets) : sets_(sets) {}

  // The index of the set of token `t` (a Literal, AnyChar, Perl, Unicode or
  // Class) under `flags`; nullopt for a name without a set.
  std::optional<uint32_t> of(const PatternToken& t, uint8_t flags) {
    std::string key = key_of(t, flags);
    auto it = index_.find(key);
    if (it != index_.end()) return it->second;
    auto set = make(t, (flags & kFoldCase) != 0, (flags & kDotNewline) != 0);
    if (!set) return std::nullopt;
    auto index = static_cast<uint32_t>(sets_.size());
    sets_.push_back(std::move(*set));
    index_.emplace(std::move(key), index);
    return index;
  }

 private:
  static void put(std::string& key, uint32_t v) {
    key.append(reinterpret_cast<const char*>(&v), sizeof v);
  }

  // What the set of a token depends on, as bytes.
  static std::string key_of(const PatternToken& t, uint8_t flags) {
    std::string key;
    key += static_cast<char>(t.kind);
    key += static_cast<char>(flags & (kFoldCase | kDotNewline));
    key += static_cast<char>(t.negated);
    key += t.perl;
    put(key, t.cp);
    key += t.name;
    for (const ClassItem& item : t.items) {
      key += static_cast<char>(item.kind);
      key += static_cast<char>(item.negated);
      key += item.perl;
      put(key, item.lo);
      put(key, item.hi);
      put(key, static_cast<uint32_t>(item.name.size()));
      key += item.name;
    }
    return key;
  }

  // A named set as a class member: folded first, then complemented, so that
  // a negated set under (?i) leaves out every case form of its members.
  static Set::Shared member(const CharSet& table, bool negated, bool fold) {
    return {fold ? &folded(table) : &table, negated};
  }

  static std::optional<Set::Shared> item_member(const ClassItem& item, bool fold) {
    const CharSet* table = nullptr;
    switch (item.kind) {
      case ClassItem::Kind::Perl: table = &perl_class(item.perl); break;
      case ClassItem::Kind::Posix: table = posix_class(item.name); break;
      case ClassItem::Kind::Unicode: table = unicode_group(item.name); break;
      case ClassItem::Kind::Range: break;
    }
    if (!table) return std::nullopt;
    return member(*table, item.negated, fold);
  }

  static std::optional<Set> make(const PatternToken& t, bool fold, bool dot_newline) {
    Set s;
    switch (t.kind) {
      case Kind::Literal: s.own.add(t.cp); break;
      case Kind::AnyChar:
        s.own = dot_newline ? CharSet::of(0, kMaxCodePoint) : CharSet::of('\n', '\n').complement();
        fold = false;
        break;
      case Kind::Perl: s.shared.push_back(member(perl_class(t.perl), t.negated, fold)); break;
      case Kind::Unicode: {
        const CharSet* group = unicode_group(t.name);
        if (!group) return std::nullopt;
        s.shared.push_back(member(*group, t.negated, fold));
        break;
      }
      case Kind::Class:
        s.negated = t.negated;
        for (const ClassItem& item : t.items) {
          if (item.kind == ClassItem::Kind::Range) {
            s.own.add(item.lo, item.hi);
            continue;
          }
          auto m = item_member(item, fold);
          if (!m) return std::nullopt;
          s.shared.push_back(*m);
        }
        break;
      default: return std::nullopt;
    }
    if (fold) s.own = fold_closure(s.own);
    for (char32_t c = 0; c < 128; ++c)
      if (s.in_parts(c)) s.ascii[c >> 6] |= uint64_t{1} << (c & 63);
    return s;
  }

  std::vector<Set>& sets_;
  std::unordered_map<std::string, uint32_t> index_;
};

// Reads the tokens into the flat tree, group by group on an explicit stack,
// resolving every class to a set under the flags in force where it stands.
class Parser {
 public:
  Parser(const std::vector<PatternToken>& tokens, std::vector<Node>& nodes, std::vector<Set>& sets)
      : tokens_(tokens), nodes_(nodes), sets_(sets) {}

  // The root node, or nullopt for what the automaton cannot run.
  std::optional<uint32_t> run() {
    groups_.push_back(Group{0, {}, {}});
    for (const PatternToken& t : tokens_)
      if (!step(t)) return std::nullopt;
    if (groups_.size() != 1) return std::nullopt;
    return end_group();
  }

 private:
  struct Group {
    uint8_t outer_flags;              // restored when the group closes
    std::vector<uint32_t> branches;   // finished alternatives
    std::vector<uint32_t> atoms;      // of the alternative being read
  };

  static uint8_t with(uint8_t flags, const PatternToken& t) {
    return static_cast<uint8_t>((flags | t.set_flags) & ~t.clear_flags);
  }

  uint32_t add(Node n) {
    nodes_.push_back(std::move(n));
    return static_cast<uint32_t>(nodes_.size() - 1);
  }

  uint32_t leaf(Node::Type type, uint32_t arg) {
    Node n;
    n.type = type;
    n.arg = arg;
    return add(std::move(n));
  }

  void end_branch() {
    Group& g = groups_.back();
    Node cat;
    cat.type = Node::Type::Concat;
    cat.kids = std::move(g.atoms);
    g.atoms.clear();
    g.branches.push_back(add(std::move(cat)));
  }

  uint32_t end_group() {
    end_branch();
    Group g = std::move(groups_.back());
    groups_.pop_back();
    flags_ = g.outer_flags;
    if (g.branches.size() == 1) return g.branches[0];
    Node alt;
    alt.type = Node::Type::Alternate;
    alt.kids = std::move(g.branches);
    return add(std::move(alt));
  }

  std::optional<Assertion> assertion(Kind kind) const {
    bool multi_line = (flags_ & kMultiLine) != 0;
    switch (kind) {
      case Kind::Caret: return multi_line ? Assertion::LineBegin : Assertion::TextBegin;
      case Kind::Dollar: return multi_line ? Assertion::LineEnd : Assertion::TextEnd;
      case Kind::TextBegin: return Assertion::TextBegin;
      case Kind::TextEnd: return Assertion::TextEnd;
      case Kind::WordBoundary: return Assertion::WordBoundary;
      case Kind::NotWordBoundary: return Assertion::NotWordBoundary;
      default: return std::nullopt;
    }
  }

  bool step(const PatternToken& t) {
    switch (t.kind) {
      case Kind::Open:
        // (?flags) changes the rest of the enclosing group.
        if (!t.flags_only) groups_.push_back(Group{flags_, {}, {}});
        flags_ = with(flags_, t);
        return true;
      case Kind::Close: {
        if (groups_.size() < 2) return false;
        uint32_t group = end_group();
        groups_.back().atoms.push_back(group);
        return true;
      }
      case Kind::Or: end_branch(); return true;
      case Kind::Repeat: {
        // Applies to the last atom, a (?flags) between them notwithstanding.
        std::vector<uint32_t>& atoms = groups_.back().atoms;
        if (atoms.empty()) return false;
        Node r;
        r.type = Node::Type::Repeat;
        r.arg = atoms.back();
        r.min = t.min;
        r.max = t.max;
        atoms.back() = add(std::move(r));
        return true;
      }
      case Kind::AnyByte: return false;
      default: break;
    }
    if (auto a = assertion(t.kind)) {
      groups_.back().atoms.push_back(leaf(Node::Type::Assert, static_cast<uint32_t>(*a)));
      return true;
    }
    auto set = sets_.of(t, flags_);
    if (!set) return false;
    groups_.back().atoms.push_back(leaf(Node::Type::Set, *set));
    return true;
  }

  const std::vector<PatternToken>& tokens_;
  std::vector<Node>& nodes_;
  SetTable sets_;
  std::vector<Group> groups_;
  uint8_t flags_ = 0;
};

// Emits the program of the tree, its work on an explicit stack. Places to
// patch once their target is known are chained through the very fields
// that will hold it (kNone ends a chain).
class Compiler {
 public:
  Compiler(const std::vector<Node>& nodes, std::vector<Instruction>& program)
      : nodes_(nodes), program_(program) {}

  bool run(uint32_t root) {
    work_.push_back({Step::Emit, root});
    while (!work_.empty()) {
      if (program_.size() > kMaxInstructions) return false;
      Work w = work_.back();
      work_.pop_back();
      step(w);
    }
    return program_.size() <= kMaxInstructions;
  }

 private:
  enum class Step : uint8_t { Emit, Copies, Loop, LoopEnd, Optional, BranchEnd, Exits };
  struct Work {
    Step step;
    uint32_t node;
    uint32_t a = 0;  // Copies, Optional: count; BranchEnd: alternative; LoopEnd: the loop
    uint32_t chain = kNone;
    uint32_t split = 0;  // BranchEnd
  };

  uint32_t here() const { return static_cast<uint32_t>(program_.size()); }
  void push(Op op, uint32_t x = 0, uint32_t y = 0) { program_.push_back({op, x, y}); }

  void step(const Work& w) {
    const Node& n = nodes_[w.node];
    switch (w.step) {
      case Step::Emit: return emit(w.node, n);
      case Step::Copies:
        // `a` more copies of the node.
        if (w.a == 0) return;
        work_.push_back({Step::Copies, w.node, w.a - 1});
        work_.push_back({Step::Emit, w.node});
        return;
      case Step::Loop: {
        // split body, exit; body; jump split
        uint32_t loop = here();
        push(Op::Split, loop + 1);
        work_.push_back({Step::LoopEnd, w.node, loop});
        work_.push_back({Step::Emit, w.node});
        return;
      }
      case Step::LoopEnd:
        push(Op::Jump, w.a);
        program_[w.a].y = here();
        return;
      case Step::Optional: {
        // `a` more optional copies, each one's split chained through y to
        // the end of them all.
        if (w.a == 0) {
          for (uint32_t s = w.chain; s != kNone;) {
            uint32_t next = program_[s].y;
            program_[s].y = here();
            s = next;
          }
          return;
        }
        uint32_t split = here();
        push(Op::Split, split + 1, w.chain);
        work_.push_back({Step::Optional, w.node, w.a - 1, split});
        work_.push_back({Step::Emit, w.node});
        return;
      }
      case Step::Exits:
        for (uint32_t j = w.chain; j != kNone;) {
          uint32_t next = program_[j].x;
          program_[j].x = here();
          j = next;
        }
        return;
      case Step::BranchEnd: {
        // The jump out of alternative `a`, chained through x; the split
        // before it sends its other way to the next alternative.
        uint32_t jump = here();
        push(Op::Jump, w.chain);
        program_[w.split].y = here();
        return branch(w.node, n, w.a + 1, jump);
      }
    }
  }

  void emit(uint32_t index, const Node& n) {
    switch (n.type) {
      case Node::Type::Set: return push(Op::Set, n.arg);
      case Node::Type::Assert: return push(Op::Assert, n.arg);
      case Node::Type::Concat:
        for (size_t i = n.kids.size(); i-- > 0;) work_.push_back({Step::Emit, n.kids[i]});
        return;
      case Node::Type::Alternate: return branch(index, n, 0, kNone);
      case Node::Type::Repeat:
        // The required copies, then a loop or the optional copies.
        if (n.max < 0) {
          work_.push_back({Step::Loop, n.arg});
        } else {
          work_.push_back({Step::Optional, n.arg, static_cast<uint32_t>(n.max - n.min), kNone});
        }
        work_.push_back({Step::Copies, n.arg, static_cast<uint32_t>(n.min)});
        return;
    }
  }

  // Alternative `i` of an alternation: split to it or onward, except the
  // last; `exits` chains the jumps out of the earlier ones.
  void branch(uint32_t index, const Node& n, uint32_t i, uint32_t exits) {
    if (i + 1 < n.kids.size()) {
      uint32_t split = here();
      push(Op::Split, split + 1);
      work_.push_back({Step::BranchEnd, index, i, exits, split});
      work_.push_back({Step::Emit, n.kids[i]});
      return;
    }
    work_.push_back({Step::Exits, index, 0, exits});
    work_.push_back({Step::Emit, n.kids[i]});
  }

  const std::vector<Node>& nodes_;
  std::vector<Instruction>& program_;
  std::vector<Work> work_;
};

// A sparse set of instruction indices: constant-time insert, test and clear.
class StateList {
 public:
  // Uses 2 * n words of `memory`.
  StateList(uint32_t* memory, size_t n) : dense_(memory), sparse_(memory + n) {}
  bool contains(uint32_t pc) const {
    uint32_t i = sparse_[pc];
    return i < size_ && dense_[i] == pc;
  }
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

// The neighbour of a position at either end of the text. Like kNotAChar, a
// byte that starts no UTF-8 character, it is in no set.
constexpr char32_t kNoChar = 0xFFFFFFFF;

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
    case Assertion::WordBoundary: return p.word_before != p.word_after;
    case Assertion::NotWordBoundary: return p.word_before == p.word_after;
  }
  return false;
}

// The character at i, moving i past it; kNoChar at the end of the text. A
// surrogate's three bytes are one character, as RE2 reads them, so that a
// surrogate in a pattern matches them and a class holds them as RE2's would.
char32_t decode(std::string_view text, size_t& i) {
  if (i >= text.size()) return kNoChar;
  Utf8Char ch = decode_utf8_with_surrogates(text, i);
  i += ch.size;
  return ch.cp;
}

}  // namespace

bool Set::in_parts(char32_t c) const {
  bool in = own.contains(c);
  for (size_t i = 0; i < shared.size() && !in; ++i)
    in = shared[i].set->contains(c) != shared[i].complement;
  return in != negated;
}

std::optional<PatternAutomaton> PatternAutomaton::build(const std::vector<PatternToken>& tokens) {
  PatternAutomaton a;
  std::vector<Node> nodes;
  auto root = Parser(tokens, nodes, a.sets_).run();
  if (!root || !Compiler(nodes, a.program_).run(*root)) return std::nullopt;
  a.program_.push_back({Op::Match, 0, 0});
  for (const Instruction& inst : a.program_) {
    auto assertion = static_cast<Assertion>(inst.x);
    a.word_boundaries_ = a.word_boundaries_ || (inst.op == Op::Assert &&
                         (assertion == Assertion::WordBoundary ||
                          assertion == Assertion::NotWordBoundary));
  }
  return a;
}

namespace {

// A program small enough for its search state to live on the stack.
constexpr size_t kSmallProgram = 64;

// The words of search state a program of n instructions needs: two state
// lists of 2n, and the work stack of add(), which holds at most the start
// and two successors of each state it adds.
constexpr size_t search_words(size_t n) { return 6 * n + 2; }

// One search of the text, stepping every live state at once.
class Search {
 public:
  Search(const std::vector<Instruction>& program, const std::vector<Set>& sets,
         bool word_boundaries, uint32_t* memory)
      : program_(program),
        sets_(sets),
        word_boundaries_(word_boundaries),
        current_(memory, program.size()),
        next_(memory + 2 * program.size(), program.size()),
        stack_(memory + 4 * program.size()) {}

  bool run(std::string_view text) {
    size_t i = 0;
    Position at;
    at.after = decode(text, i);
    at.word_after = is_word_at(at.after);
    for (;;) {
      if (add(current_, 0, at)) return true;
      if (at.after == kNoChar) return false;
      Position following{at.after, decode(text, i), at.word_after, false};
      following.word_after = is_word_at(following.after);
      next_.clear();
      for (uint32_t k = 0; k < current_.size(); ++k) {
        uint32_t pc = current_[k];
        const Instruction& inst = program_[pc];
        if (inst.op == Op::Set && sets_[inst.x].contains(at.after) && add(next_, pc + 1, following))
          return true;
      }
      std::swap(current_, next_);
      at = following;
    }
  }

 private:
  bool is_word_at(char32_t c) const { return word_boundaries_ && is_word(c); }

  // Adds `start` and every state reachable from it without reading a
  // character; true when the match state is among them.
  bool add(StateList& list, uint32_t start, const Position& at) {
    uint32_t depth = 0;
    stack_[depth++] = start;
    while (depth > 0) {
      uint32_t pc = stack_[--depth];
      if (list.contains(pc)) continue;
      list.insert(pc);
      const Instruction& inst = program_[pc];
      switch (inst.op) {
        case Op::Match: return true;
        case Op::Set: break;
        case Op::Assert:
          if (holds(static_cast<Assertion>(inst.x), at)) stack_[depth++] = pc + 1;
          break;
        case Op::Jump: stack_[depth++] = inst.x; break;
        case Op::Split:
          stack_[depth++] = inst.y;
          stack_[depth++] = inst.x;
          break;
      }
    }
    return false;
  }

  const std::vector<Instruction>& program_;
  const std::vector<Set>& sets_;
  const bool word_boundaries_;
  StateList current_, next_;
  uint32_t* stack_;
};

}  // namespace

bool PatternAutomaton::search(std::string_view text) const {
  // Set to zero, though a sparse set does not need it, so that no value is
  // ever read before it is written.
  uint32_t small[search_words(kSmallProgram)];
  std::unique_ptr<uint32_t[]> large;
  uint32_t* memory = small;
  if (program_.size() > kSmallProgram) {
    large.reset(new uint32_t[search_words(program_.size())]);
    memory = large.get();
  }
  std::fill_n(memory, search_words(program_.size()), 0);
  return Search(program_, sets_, word_boundaries_, memory).run(text);
}

}  // namespace velloran::text
