#include <gtest/gtest.h>
#include <re2/re2.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/uscript.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "pattern/pattern.h"
#include "pattern/pattern_automaton.h"
#include "pattern/pattern_classes.h"
#include "pattern/pattern_syntax.h"

using namespace velloran::text;

namespace {

struct MatchCase {
  const char* pattern;
  const char* text;
  bool matches;
};

void expect_matches(const std::vector<MatchCase>& cases) {
  for (const MatchCase& c : cases) {
    auto p = Pattern::compile(c.pattern);
    ASSERT_NE(p, nullptr) << c.pattern;
    EXPECT_EQ(p->matches(c.text), c.matches) << c.pattern << " on " << c.text;
  }
}

}  // namespace

TEST(Pattern, PerlClassesFollowUnicode) {
  expect_matches({
      {"^\\w+$", "été", true},
      {"^\\w+$", "ünï", true},
      {"^\\w+$", "e\u0301", true},        // a combining mark
      {"^\\w+$", "a\u203Fb", true},       // connector punctuation
      {"^\\w+$", "a\u200Db", true},       // a join control
      {"^\\w+$", "\u2167", true},         // a letter number is alphabetic
      {"^\\w+$", "a\u00B7b", false},      // a middle dot is none of these
      {"^\\w+$", "a😀", false},
      {"^\\W$", "é", false},
      {"^\\W$", "\u2014", true},
      {"^\\d+$", "١٢٣", true},
      {"^\\d+$", "\u00B2", false},        // a superscript is no decimal number
      {"^\\D$", "٣", false},
      {"^a\\sb$", "a\u00A0b", true},
      {"^a\\sb$", "a\u3000b", true},
      {"^a\\sb$", "a\vb", true},          // RE2's own \s leaves out the vertical tab
      {"^a\\sb$", "a\u200Bb", false},     // a zero width space is no White_Space
      {"^\\S+$", "a\u00A0b", false},
      // POSIX names keep their ASCII meaning.
      {"^[[:word:]]+$", "été", false},
      {"^[[:alpha:]]$", "a", true},
      // Patterns without Perl classes are untouched.
      {"^[a-z]+$", "été", false},
      {"^.{3}$", "été", true},
  });
}

TEST(Pattern, PerlClassesInsideBrackets) {
  expect_matches({
      {"^[\\w-]+$", "é-ü", true},
      {"^[\\w-]+$", "é ü", false},
      {"^[^\\W\\d]+$", "été", true},       // letters only
      {"^[^\\W\\d]+$", "é١", false},
      {"^[\\W]+$", "\u2014 ", true},
      {"^[\\W]+$", "é", false},
      {"^[\\D]$", "١", false},
      {"^[^\\D]$", "١", true},
      {"^[^\\s]+$", "a\u3000b", false},
      {"^[\\S\\d]+$", "x١", true},
      {"^[\\d-z]+$", "-z١", true},         // - after a class is a literal
      {"^[]\\w]+$", "]é", true},           // ] first is a literal
      {"^[\\s[:digit:]]+$", "\u00A01", true},
      {"(?i)^[^\\W]+$", "ÉTÉ", true},
      {"(?i)^[\\W]$", "\u212A", false},    // the Kelvin sign is a letter
  });
}

TEST(Pattern, WordBoundariesFollowUnicode) {
  expect_matches({
      {"\\bété\\b", "été", true},
      {"\\bété\\b", "un été.", true},
      {"\\bété\\b", "xété", false},
      {"\\bété\\b", "étés", false},
      {"\\bt", "été", false},
      {"\\Bt\\B", "été", true},
      {"\\B", "é", false},
      {"\\B", "", true},
      {"\\b", "", false},
      {"\\b", "😀", false},
      {"^\\b١\\b$", "١", true},
      {"a\\b\\s\\b١", "a\u00A0١", true},
      {"(?m)^\\bé$", "x\né", true},
      {"(?m)^\\bé$", "x\nxé", false},
      {"\\bk\\b", "\u212Ak", false},       // K-sign is a word character
      {"(?i)\\bk\\b", "\u212A", true},
      {"(?i)\\bÉTÉ\\b", "un été", true},
      {"(?s)\\b.\\b", "\né\n", true},
      {"[^a]\\b", "\xFF" "a", false},       // a byte that is no character matches no class
      {"\\ba", "\xFF" "a", true},            // ... and is no word character
  });
}

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(Pattern, EachPatternRunsOnTheEngineItNeeds) {
  struct Case {
    std::string pattern;
    Pattern::Engine engine;
  };
  const Case cases[] = {
      {"^[a-z]+$", Pattern::Engine::Plain},
      {"\\\\w\\Q\\b\\E", Pattern::Engine::Plain},  // an escaped backslash, a quoted \b
      {"[[:word:]]", Pattern::Engine::Plain},
      {"\\w", Pattern::Engine::Automaton},
      {"[^\\S]", Pattern::Engine::Automaton},
      {"\\b", Pattern::Engine::Automaton},
      {"a\\B", Pattern::Engine::Automaton},
      {"\\w{1000}", Pattern::Engine::Automaton},
      {"a(?i)*\\b", Pattern::Engine::Automaton},  // the repetition is of a
      // \C reads a single byte: RE2 runs the classes written out, and the
      // word boundary stays ASCII.
      {"\\C\\w", Pattern::Engine::Rewritten},
      {"\\C\\b", Pattern::Engine::AsciiFallback},
      // Too large once written out: RE2's ASCII meaning.
      {"\\C" + repeated("\\w", 30), Pattern::Engine::AsciiFallback},
  };
  for (const Case& c : cases) {
    auto p = Pattern::compile(c.pattern);
    ASSERT_NE(p, nullptr) << c.pattern;
    EXPECT_EQ(p->engine(), c.engine) << c.pattern;
  }
  auto thousand = Pattern::compile("^\\w{1000}$");
  std::string etes = repeated("éa", 500);
  EXPECT_TRUE(thousand->matches(etes));
  EXPECT_FALSE(thousand->matches(etes + "é"));
  auto written_out = Pattern::compile("\\C\\w");
  EXPECT_TRUE(written_out->matches("xé"));
  EXPECT_FALSE(written_out->matches("x—"));
}

TEST(Pattern, AcceptsExactlyWhatRe2Accepts) {
  const char* refused[] = {
      "(",    "(?=a)", "(a)\\1",     "a**",   "[z-a]",  "\\p{Cn}", "\\Z", "a{1001}",
      "[a-\\d]", "\\8", "\\x{110000}", "[\\b]", "\\b*?)", "(?i-)",  "\\",
  };
  for (const char* p : refused) EXPECT_EQ(Pattern::compile(p), nullptr) << p;

  expect_matches({
      {"a{,3}", "a{,3}", true},        // no repetition: literal braces
      {"a{01}", "a{01}", true},
      {"\\Qa\\\\E", "a\\", true},     // only \E ends a quote
      {"x\\Q\\E*", "", true},
      {"[]a]", "]", true},
      {"(?)a", "a", true},
      {"\\12", "\n", true},           // octal
      {"\\pL\\b", "é ", true},
      {"\\p{^Greek}\\b", "é", true},
      {"(?P<w>\\w)\\b", "é", true},
  });
}

// RE2 reads the three bytes that would encode a surrogate as that code
// point, U+D800 to U+DFFF, in a pattern and in a text alike, and accepts
// such a pattern. Python's str and YAML cannot hold one, but an engine caller
// can pass any bytes: the matcher must read them so too, or the pattern
// would lose the Unicode meaning of its classes everywhere.
const std::string kD800 = "\xED\xA0\x80";
const std::string kDBFF = "\xED\xAF\xBF";
const std::string kDC00 = "\xED\xB0\x80";
const std::string kDFFF = "\xED\xBF\xBF";

TEST(Pattern, SurrogatesReadAsRe2ReadsThem) {
  struct Case {
    std::string pattern, text;
    bool matches;
  };
  const Case cases[] = {
      // The rest of the pattern keeps its Unicode meaning.
      {"\\w|" + kD800, "é", true},
      {"\\w|" + kD800, "-", false},
      {"\\bé|" + kD800, "xé", false},
      {"\\bé|" + kD800, "-é", true},
      {"\\Q" + kD800 + "\\E|\\w", "é", true},
      // A surrogate, written or escaped, matches its own bytes in a text.
      {"^\\w" + kD800 + "$", "é" + kD800, true},
      {"^\\w" + kD800 + "$", "é" + kDBFF, false},
      {"^\\w\\x{D800}$", "é" + kD800, true},
      {"(?i)^\\w" + kD800 + "$", "é" + kD800, true},
      {"(?i)^\\w" + kD800 + "$", "é" + kDC00, false},
      // ... as one character, and in no Unicode class but \W, \S, \D.
      {"^\\w.$", "é" + kD800, true},
      {"^\\w.$", "é\xED\xA0", false},  // cut short: two strays, which no dot matches
      {"^é\\W$", "é" + kDFFF, true},
      {"^é\\w$", "é" + kDFFF, false},
      {"^[\\S\\D]$", kD800, true},
      {"é\\b", "é" + kD800, true},     // no word character
      {"^\\b" + kD800, kD800, false},
      {"é\\B", "é" + kD800, false},
      {"\\B" + kDC00, kD800 + kDC00, true},
      {"^" + kD800 + "\\B", kD800 + "é", false},
      // Classes and ranges hold them as code points.
      {"^\\w[\\x{D800}-\\x{DFFF}]$", "é" + kDFFF, true},
      {"^\\w[\\x{D800}-\\x{DFFF}]$", "é\xEE\x80\x80", false},  // U+E000
      {"^\\w[\\x{D7FF}-\\x{E000}]$", "é" + kDC00, true},
      {"^\\w[" + kD800 + "-" + kDBFF + "]$", "é" + kDBFF, true},
      {"^\\w[" + kD800 + "-" + kDBFF + "]$", "é" + kDC00, false},
      {"^\\w[^" + kD800 + "]$", "é" + kD800, false},
      {"^\\w[^" + kD800 + "]$", "é" + kDFFF, true},
      {"^\\w[^a]$", "é" + kD800, true},
      {"(?i)^\\w[" + kDC00 + "-" + kDFFF + "]$", "é" + kDFFF, true},
      {"^\\w\\p{Cs}$", "é" + kDC00, true},
  };
  for (const Case& c : cases) {
    auto p = Pattern::compile(c.pattern);
    ASSERT_NE(p, nullptr) << c.pattern;
    EXPECT_EQ(p->engine(), Pattern::Engine::Automaton) << c.pattern;
    EXPECT_EQ(p->matches(c.text), c.matches) << c.pattern << " on " << c.text;
  }
}

// RE2 accepts groups nested far deeper than any recursion could follow; the
// automaton reads them with a stack of its own, so \b keeps its Unicode
// meaning at every depth.
TEST(Pattern, WordBoundaryIsUnicodeAtAnyNesting) {
  for (int depth : {1, 1000, 1001, 100000}) {
    std::string pattern = std::string(depth, '(') + "\\bé" + std::string(depth, ')');
    auto p = Pattern::compile(pattern);
    ASSERT_NE(p, nullptr) << depth;
    EXPECT_EQ(p->engine(), Pattern::Engine::Automaton) << depth;
    EXPECT_FALSE(p->matches("aé")) << depth;  // both are word characters
    EXPECT_TRUE(p->matches("-é")) << depth;
  }
  auto alternatives = Pattern::compile(repeated("(?:x|", 50000) + "\\bé" + repeated(")", 50000));
  ASSERT_NE(alternatives, nullptr);
  EXPECT_FALSE(alternatives->matches("aé"));
  EXPECT_TRUE(alternatives->matches("aé x"));
}

// A class is one set however often the pattern names it: the automaton
// grows with the pattern as written, not with the size of Unicode sets.
TEST(PatternAutomaton, ClassesThatReadAlikeShareOneSet) {
  const int n = 500;
  const std::string pattern = repeated("\\w", n) + repeated("[^\\W\\d]", n) +
                              repeated("(?i:é)", n) + repeated("é", n) +
                              repeated("\\p{Greek}", n);
  auto tokens = tokenize_pattern(pattern);
  ASSERT_TRUE(tokens.has_value());
  auto automaton = PatternAutomaton::build(*tokens);
  ASSERT_TRUE(automaton.has_value());
  EXPECT_EQ(automaton->set_count(), 5u);
  EXPECT_EQ(automaton->size(), 5u * n + 1);  // a Set instruction each, and Match
  std::string text =
      repeated("é", 2 * n) + repeated("É", n) + repeated("é", n) + repeated("λ", n);
  EXPECT_TRUE(automaton->search(text));
  EXPECT_FALSE(automaton->search(text.substr(0, text.size() - 2)));
}

// The automaton of each pattern finds a match in each text exactly when RE2
// on the pattern as written does.
void expect_automaton_agrees_with_re2(const std::vector<std::string>& patterns,
                                      const std::vector<std::string>& texts) {
  for (const std::string& pattern : patterns) {
    re2::RE2 reference(pattern);
    ASSERT_TRUE(reference.ok()) << pattern;
    auto tokens = tokenize_pattern(pattern);
    ASSERT_TRUE(tokens.has_value()) << pattern;
    auto automaton = PatternAutomaton::build(*tokens);
    ASSERT_TRUE(automaton.has_value()) << pattern;
    for (const std::string& text : texts)
      EXPECT_EQ(automaton->search(text), re2::RE2::PartialMatch(text, reference))
          << pattern << " on \"" << text << '"';
  }
}

// Where the Unicode and the ASCII meanings coincide (ASCII texts without a
// vertical tab), the automaton must agree with RE2 on the pattern as written.
TEST(PatternAutomaton, AgreesWithRe2OnAsciiTexts) {
  const std::vector<std::string> patterns = {
      "\\bab\\b", "\\Bb", "a\\b", "^\\b", "\\b$", "(?m)^b$", "(?m)\\b$\\n^",
      "a|b\\b|", "(a|bc)*\\bd", "a{2,3}\\b", "(ab){0,2}c", "a{2,}b", "x*\\B",
      "(?i)AB\\b", "(?i:a)b\\b", "a(?i)b|c\\b", "(a(?i)b)c\\b", "(?s).\\b", ".\\b",
      "[^a-c]\\b", "[\\w.]+@\\b", "(?i)[^k]\\b", "\\d+\\b", "\\s\\b\\S", "[[:^alpha:]]\\b",
      "\\Qa.b\\E\\b", "\\x41\\b", "\\x{62}\\b", "\\A\\b|\\z", "(?U)a+?\\b", "(|a)*\\b",
      "\\pL+\\b", "\\PL\\b", "[\\p{Lu}\\d]\\b", "(?i)\\p{Lu}\\b",
  };
  const std::vector<std::string> texts = {
      "", "a", "ab", "abc", "b", "ab cd", "a b", "AB", "aB\nb", "x\nb", "aab", "aaab",
      "ababc", "k", "K", ".", "a.b", "c@d", " 12 ", "\t\n", "_x_", "zz", "A1 b2", "\n",
      "x@\n",
  };
  expect_automaton_agrees_with_re2(patterns, texts);
}

// On texts of ASCII, surrogates and their neighbours U+D7FF and U+E000,
// none of which is in a Unicode class RE2 leaves out, the two meanings
// coincide: the automaton must agree with RE2 on the pattern as written,
// surrogate for surrogate.
TEST(PatternAutomaton, AgreesWithRe2OnSurrogates) {
  const std::vector<std::string> patterns = {
      kD800, "\\x{D800}", "^" + kD800 + "$", "(?i)" + kDFFF, "\\Q" + kD800 + "\\E",
      "^.$", "(?s)^.$", "^.{2}$", "^[^a]$", "^\\W$", "^\\S\\s?$", "^\\D+$",
      "[\\x{D800}-\\x{DBFF}]" + kDC00, "^[^\\x{DC00}-\\x{DFFF}]$", "[" + kD800 + "-" + kDFFF + "]",
      "^\\p{Cs}+$", "^\\pC$", "^\\P{L}$", "\\b", "\\B", "x\\b", "\\bx", "^" + kD800 + "*x",
  };
  const std::vector<std::string> texts = {
      "",          kD800,         kDFFF,          kDBFF + kDC00,  "x" + kD800,
      kD800 + "x", kD800 + " ",   "\xED\xA0",     "\xED\xA0x",    "\xED\xA0\x80\x80",
      "x",         "\xED\x9F\xBF", "\xEE\x80\x80",
  };
  expect_automaton_agrees_with_re2(patterns, texts);
}

CharSet icu_set(const icu::UnicodeSet& set) {
  CharSet out;
  for (int32_t i = 0; i < set.getRangeCount(); ++i)
    out.add(static_cast<char32_t>(set.getRangeStart(i)), static_cast<char32_t>(set.getRangeEnd(i)));
  return out;
}

CharSet icu_set(const char* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet set(icu::UnicodeString(pattern, -1, US_INV), status);
  EXPECT_TRUE(U_SUCCESS(status)) << pattern;
  return icu_set(set);
}

// The classes are read from ICU one code point or range at a time; ICU's
// own set builder, which the classes are defined by, must agree.
TEST(PatternClasses, AgreeWithIcuPropertySets) {
  EXPECT_EQ(word_chars(), icu_set("[[:Alphabetic:][:M:][:Nd:][:Pc:][:Join_Control:]]"));
  EXPECT_EQ(digit_chars(), icu_set("[:Nd:]"));
  EXPECT_EQ(space_chars(), icu_set("[:White_Space:]"));
  const char* categories[] = {"Cc", "Cf", "Co", "Cs", "Ll", "Lm", "Lo", "Lt", "Lu", "Mc",
                              "Me", "Mn", "Nd", "Nl", "No", "Pc", "Pd", "Pe", "Pf", "Pi",
                              "Po", "Ps", "Sc", "Sk", "Sm", "So", "Zl", "Zp", "Zs",
                              "L",  "M",  "N",  "P",  "S",  "Z"};
  for (const char* name : categories) {
    const CharSet* got = unicode_group(name);
    ASSERT_NE(got, nullptr) << name;
    EXPECT_EQ(*got, icu_set((std::string("[:gc=") + name + ":]").c_str())) << name;
  }
  // C without the unassigned code points.
  EXPECT_EQ(*unicode_group("C"), icu_set("[[:C:]-[:Cn:]]"));
  EXPECT_EQ(*unicode_group("Any"), CharSet::of(0, kMaxCodePoint));
  int scripts = 0;
  for (int32_t s = 0; s <= u_getIntPropertyMaxValue(UCHAR_SCRIPT); ++s) {
    const char* name = u_getPropertyValueName(UCHAR_SCRIPT, s, U_LONG_PROPERTY_NAME);
    if (name == nullptr) continue;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet set;
    set.applyIntPropertyValue(UCHAR_SCRIPT, s, status);
    ASSERT_TRUE(U_SUCCESS(status)) << name;
    const CharSet* got = unicode_group(name);
    ASSERT_NE(got, nullptr) << name;
    EXPECT_EQ(*got, icu_set(set)) << name;
    ++scripts;
  }
  EXPECT_GT(scripts, 150);
  EXPECT_EQ(unicode_group("Klingon"), nullptr);
}

TEST(PatternClasses, PerlSetsAreClosedUnderCaseFolding) {
  // Writing \W out as plain ranges is exact under (?i) only because of this.
  for (const CharSet* set : {&word_chars(), &digit_chars(), &space_chars()})
    EXPECT_EQ(fold_closure(*set), *set);
  CharSet k = fold_closure(CharSet::of('k', 'k'));
  EXPECT_EQ(k.ranges(), (std::vector<CharSet::Range>{{'K', 'K'}, {'k', 'k'}, {0x212A, 0x212A}}));
}

// A thread still matching while the process exits reads the per-process
// tables after the static destructors have run; they must still be there.
// The exit handler, registered before any table is made, runs after their
// destructors would have and gives the thread time to read them: under
// AddressSanitizer a destroyed table ends the child with a report.
TEST(PatternClassesDeathTest, TablesOutliveProcessExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit([] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
        std::thread([] {
          for (;;) {
            for (const char* name : {"Greek", "Lu", "Latin", "Nd"}) (void)unicode_group(name);
            (void)posix_class("alpha");
            (void)fold_closure(CharSet::of('k', 'k'));
          }
        }).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(CharSet, AddMergesAndComplementCovers) {
  CharSet s;
  s.add('d', 'f');
  s.add('a', 'b');
  s.add('c');  // joins both neighbours
  s.add('x', 'z');
  EXPECT_EQ(s.ranges(), (std::vector<CharSet::Range>{{'a', 'f'}, {'x', 'z'}}));
  CharSet c = s.complement();
  EXPECT_EQ(c.ranges(),
            (std::vector<CharSet::Range>{{0, 'a' - 1}, {'g', 'w'}, {'z' + 1, kMaxCodePoint}}));
  for (char32_t ch : {U'a', U'f', U'g', U'x', U'{', char32_t{0}, kMaxCodePoint})
    EXPECT_NE(s.contains(ch), c.contains(ch)) << static_cast<uint32_t>(ch);
}
