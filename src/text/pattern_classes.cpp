/*
 * Builds the character sets the pattern engines use, from ICU data: the Unicode sets behind \w, \d
 * and \s, the ASCII sets of the POSIX names, the \p groups and the case-fold closure of a set.
 * Each set is made on first use and held for the process's life in a NoDestructor static; \p
 * groups are built by name on demand and cached behind a mutex, failures included.
 */
#include "text/pattern_classes.h"

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/uscript.h>

#include <array>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/no_destructor.h"

namespace velloran::text {
namespace {

CharSet from_icu(const icu::UnicodeSet& set) {
  CharSet out;
  for (int32_t i = 0; i < set.getRangeCount(); ++i)
    out.add(static_cast<char32_t>(set.getRangeStart(i)), static_cast<char32_t>(set.getRangeEnd(i)));
  return out;
}

CharSet from_icu_pattern(const char* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet set(icu::UnicodeString(pattern, -1, US_INV), status);
  if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
  // Only built-in patterns reach here, so a refusal is a program error rather than bad input.
  if (U_FAILURE(status)) throw std::logic_error("ICU refused a built-in set pattern");
  return from_icu(set);
}

// Groups of code points that simple case folding makes equal, each with at
// least two members.
const std::vector<std::vector<char32_t>>& fold_orbits() {
  // Scans every code point once, at first use, grouping those whose fold differs from themselves
  // under the fold they reach, which is added last: 'A' gives the orbit {A, a}.
  static const NoDestructor<std::vector<std::vector<char32_t>>> orbits([] {
    std::map<char32_t, std::vector<char32_t>> by_fold;
    for (UChar32 c = 0; c <= static_cast<UChar32>(kMaxCodePoint); ++c) {
      UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
      if (f != c) by_fold[static_cast<char32_t>(f)].push_back(static_cast<char32_t>(c));
    }
    std::vector<std::vector<char32_t>> out;
    out.reserve(by_fold.size());
    for (auto& [fold, members] : by_fold) {
      members.push_back(fold);
      out.push_back(std::move(members));
    }
    return out;
  }());
  return *orbits;
}

struct Posix {
  const char* name;
  CharSet set;
};

CharSet ranges(std::initializer_list<CharSet::Range> list) {
  CharSet s;
  for (auto [lo, hi] : list) s.add(lo, hi);
  return s;
}

const std::array<Posix, 14>& posix_classes() {
  static const NoDestructor<std::array<Posix, 14>> classes(std::array<Posix, 14>{{
      {"alnum", ranges({{'0', '9'}, {'A', 'Z'}, {'a', 'z'}})},
      {"alpha", ranges({{'A', 'Z'}, {'a', 'z'}})},
      {"ascii", ranges({{0, 0x7F}})},
      {"blank", ranges({{'\t', '\t'}, {' ', ' '}})},
      {"cntrl", ranges({{0, 0x1F}, {0x7F, 0x7F}})},
      {"digit", ranges({{'0', '9'}})},
      {"graph", ranges({{'!', '~'}})},
      {"lower", ranges({{'a', 'z'}})},
      {"print", ranges({{' ', '~'}})},
      {"punct", ranges({{'!', '/'}, {':', '@'}, {'[', '`'}, {'{', '~'}})},
      {"space", ranges({{'\t', '\r'}, {' ', ' '}})},
      {"upper", ranges({{'A', 'Z'}})},
      {"word", ranges({{'0', '9'}, {'A', 'Z'}, {'a', 'z'}, {'_', '_'}})},
      {"xdigit", ranges({{'0', '9'}, {'A', 'F'}, {'a', 'f'}})},
  }});
  return *classes;
}

// The two-letter general categories the syntax names; a one-letter name is
// the union of those that start with its letter.
constexpr std::array<const char*, 29> kCategories = {
    "Cc", "Cf", "Co", "Cs", "Ll", "Lm", "Lo", "Lt", "Lu", "Mc", "Me", "Mn", "Nd", "Nl", "No",
    "Pc", "Pd", "Pe", "Pf", "Pi", "Po", "Ps", "Sc", "Sk", "Sm", "So", "Zl", "Zp", "Zs"};

std::optional<CharSet> build_group(const std::string& name) {
  if (name == "Any") return CharSet::of(0, kMaxCodePoint);
  bool category = false;
  CharSet out;
  for (const char* c : kCategories) {
    // A one-letter name takes each category starting with it: "L" unions Ll, Lm, Lo, Lt and Lu.
    if (name == c || (name.size() == 1 && name[0] == c[0])) {
      out.add(from_icu_pattern((std::string("[:gc=") + c + ":]").c_str()));
      category = true;
    }
  }
  if (category) return out;
  // Any other name is looked up as a Script value; one ICU does not know yields nullopt, which
  // fails the automaton's build.
  int32_t script = u_getPropertyValueEnum(UCHAR_SCRIPT, name.c_str());
  if (script == UCHAR_INVALID_CODE) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet set;
  set.applyIntPropertyValue(UCHAR_SCRIPT, script, status);
  if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
  if (U_FAILURE(status)) return std::nullopt;
  return from_icu(set);
}

}  // namespace

const CharSet& word_chars() {
  static const NoDestructor<CharSet> set(
      from_icu_pattern("[[:Alphabetic:][:M:][:Nd:][:Pc:][:Join_Control:]]"));
  return *set;
}

const CharSet& digit_chars() {
  static const NoDestructor<CharSet> set(from_icu_pattern("[:Nd:]"));
  return *set;
}

const CharSet& space_chars() {
  static const NoDestructor<CharSet> set(from_icu_pattern("[:White_Space:]"));
  return *set;
}

// Only 'd' and 's' are told apart; any other letter gets the word set.
const CharSet& perl_class(char letter) {
  switch (letter) {
    case 'd': return digit_chars();
    case 's': return space_chars();
    default: return word_chars();
  }
}

const CharSet* posix_class(std::string_view name) {
  for (const Posix& p : posix_classes())
    if (name == p.name) return &p.set;
  return nullptr;
}

const CharSet* unicode_group(std::string_view name) {
  static NoDestructor<std::mutex> mutex;
  // Misses are cached as nullopt too, so an unknown name reaches ICU once; std::less<> lets a
  // string_view find a key.
  static NoDestructor<std::map<std::string, std::optional<CharSet>, std::less<>>> cache;
  std::lock_guard<std::mutex> lock(*mutex);
  auto it = cache->find(name);
  if (it == cache->end()) {
    std::string key(name);
    it = cache->emplace(key, build_group(key)).first;
  }
  // The pointer outlives the lock: entries are never erased and std::map nodes do not move on
  // insertion.
  return it->second ? &*it->second : nullptr;
}

CharSet fold_closure(const CharSet& set) {
  CharSet out = set;
  // An orbit joins whole when any member is in the set, so {a} grows to {A, a}; each call walks
  // every orbit.
  for (const std::vector<char32_t>& orbit : fold_orbits()) {
    bool hit = false;
    for (char32_t c : orbit) hit = hit || set.contains(c);
    if (!hit) continue;
    for (char32_t c : orbit) out.add(c);
  }
  return out;
}

}  // namespace velloran::text
