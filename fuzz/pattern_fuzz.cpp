// libFuzzer target: patterns and texts, matched two ways.
//
// The input is split at its first NUL byte into a pattern and a text. What
// must hold for every input:
// - a pattern compiles exactly when RE2 accepts it, and the tokenizer reads
//   every pattern RE2 accepts;
// - on an ASCII text without a vertical tab, where the Unicode and the ASCII
//   meanings of \w \d \s \b coincide, the code point automaton (when it can
//   run the pattern) agrees with RE2 on the pattern as written; so too on
//   such a text with surrogates (each byte from 0x80 up stands for one,
//   encoded as RE2 reads it), which are in no class whose meanings differ,
//   for patterns without \B;
// - on a text with characters beyond ASCII (each byte from 0x80 up stands
//   for one of a few characters that tell the meanings apart, a surrogate
//   or a surrogate cut short), the automaton agrees with RE2 on the pattern
//   with its classes written out (for those without \b or \B, and while
//   that stays small enough), so both engines give the classes the same
//   Unicode meaning. Patterns with \p are left out of this one: RE2's and
//   ICU's Unicode data may be of different versions.
#include <re2/re2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "pattern/pattern.h"
#include "pattern/pattern_automaton.h"
#include "pattern/pattern_syntax.h"

namespace {

using namespace velloran::text;

[[noreturn]] void fail(const char* what, std::string_view pattern, std::string_view text) {
  std::fprintf(stderr, "%s\npattern: %.*s\ntext: %.*s\n", what, static_cast<int>(pattern.size()),
               pattern.data(), static_cast<int>(text.size()), text.data());
  std::abort();
}

// Word, digit and space characters beyond ASCII, their neighbours that are
// none of these, case forms RE2 and ICU must fold alike, a surrogate, and a
// surrogate's first two bytes alone.
constexpr const char* kWide[] = {
    "\u00e9", "\u0661", "\u00a0", "\u212a", "\u017f", "\u200d", "\u3000", "\U0001F600",
    "\u0301", "\u203f", "\u00b2", "\u2167", "\u00c9", "\u03c2", "\u03a3", "\u2014",
    "\xED\xB3\xBF", "\xED\xA0",
};

// `text` with each byte from 0x80 up a surrogate, U+D800 to U+DFFF, and each
// vertical tab a space.
std::string with_surrogates(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c == '\v' ? ' ' : c;
      continue;
    }
    char32_t cp = 0xD800 + ((b & 0x7Fu) << 4) + (b & 0xFu);
    out += '\xED';
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

bool re2_matches(const re2::RE2& re, std::string_view text) {
  return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t nul = input.find('\0');
  if (nul == std::string_view::npos) return 0;
  std::string_view pattern = input.substr(0, nul);
  std::string_view text = input.substr(nul + 1);

  re2::RE2::Options options;
  options.set_log_errors(false);
  re2::RE2 reference(re2::StringPiece(pattern.data(), pattern.size()), options);
  auto compiled = Pattern::compile(pattern);
  if (reference.ok() != (compiled != nullptr)) fail("acceptance differs from RE2", pattern, text);
  if (!compiled) return 0;

  auto tokens = tokenize_pattern(pattern);
  if (!tokens) fail("tokenizer refused a pattern RE2 accepts", pattern, text);
  auto automaton = PatternAutomaton::build(*tokens);
  if (!automaton) return 0;
  bool unicode_names = false, boundary = false, not_boundary = false;
  for (const PatternToken& t : *tokens) {
    unicode_names = unicode_names || t.kind == PatternToken::Kind::Unicode;
    for (const ClassItem& item : t.items)
      unicode_names = unicode_names || item.kind == ClassItem::Kind::Unicode;
    boundary = boundary || t.is_word_boundary();
    not_boundary = not_boundary || t.kind == PatternToken::Kind::NotWordBoundary;
  }

  std::string ascii(text);
  for (char& c : ascii) {
    c = static_cast<char>(c & 0x7F);
    if (c == '\v') c = ' ';
  }
  if (automaton->search(ascii) != re2_matches(reference, ascii))
    fail("automaton differs from RE2 on ASCII", pattern, ascii);
  // RE2's \B also holds between the bytes of one character, where the
  // automaton has no position.
  std::string surrogates = with_surrogates(text);
  if (!not_boundary && automaton->search(surrogates) != re2_matches(reference, surrogates))
    fail("automaton differs from RE2 on surrogates", pattern, surrogates);

  if (unicode_names || boundary) return 0;
  auto written_out = internal::write_out_perl_classes(pattern, *tokens);
  if (!written_out) return 0;
  re2::RE2 rewritten(*written_out, options);
  if (!rewritten.ok()) return 0;
  std::string wide;
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) wide += c;
    else wide += kWide[b % std::size(kWide)];
  }
  if (automaton->search(wide) != re2_matches(rewritten, wide))
    fail("automaton differs from the classes written out for RE2", pattern, wide);
  return 0;
}
