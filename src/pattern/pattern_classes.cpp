#include "pattern/pattern_classes.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/no_destructor.h"

namespace velloran::text {
namespace {

// Every set here is read from ICU one code point or one range at a time,
// through tables compiled into ICU's common library. ICU's own set builders
// (UnicodeSet and the property sets behind it) keep the outcome of a
// one-time initialisation, a failure for lack of memory included, and would
// answer it for the rest of the process; these lookups keep no state, so a
// table that could not be made is simply made at its next use.

using CategorySets = std::array<CharSet, U_CHAR_CATEGORY_COUNT>;

// The properties the Perl classes and \p names are made of.
struct PropertyTables {
  CategorySets categories;  // by UCharCategory; U_UNASSIGNED holds the unassigned
  CharSet alphabetic_or_join;  // Alphabetic or Join_Control
  CharSet white_space;
};

// The general category of every code point, in code point order.
template <class Visit>
void for_each_category_range(Visit&& visit) {
  struct Context {
    Visit* visit;
    bool out_of_memory = false;
  } context{&visit};
  // A C callback: nothing may unwind through ICU.
  u_enumCharTypes(
      [](const void* p, UChar32 start, UChar32 limit, UCharCategory type) -> UBool {
        auto* c = static_cast<Context*>(const_cast<void*>(p));
        try {
          (*c->visit)(static_cast<char32_t>(start), static_cast<char32_t>(limit - 1), type);
        } catch (const std::bad_alloc&) {
          c->out_of_memory = true;
          return false;
        }
        return true;
      },
      &context);
  if (context.out_of_memory) throw std::bad_alloc();
}

const PropertyTables& property_tables() {
  static const NoDestructor<PropertyTables> tables([] {
    PropertyTables t;
    for_each_category_range([&](char32_t lo, char32_t hi, UCharCategory type) {
      t.categories[type].add(lo, hi);
      if (type == U_UNASSIGNED) return;  // has none of the properties below
      for (char32_t c = lo; c <= hi; ++c) {
        auto cp = static_cast<UChar32>(c);
        if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) ||
            u_hasBinaryProperty(cp, UCHAR_JOIN_CONTROL))
          t.alphabetic_or_join.add(c);
        if (u_isUWhiteSpace(cp)) t.white_space.add(c);
      }
    });
    return t;
  }());
  return *tables;
}

// Code points by script (the Script property, not its extensions), indexed
// by UScriptCode.
const std::vector<CharSet>& script_sets() {
  static const NoDestructor<std::vector<CharSet>> sets([] {
    std::vector<CharSet> out(static_cast<size_t>(u_getIntPropertyMaxValue(UCHAR_SCRIPT)) + 1);
    // Scripts come in runs of code points: each run is added whole.
    int32_t run_script = -1;
    char32_t run_start = 0;
    auto end_run = [&](char32_t last) {
      if (run_script >= 0 && static_cast<size_t>(run_script) < out.size())
        out[static_cast<size_t>(run_script)].add(run_start, last);
    };
    for (char32_t c = 0; c <= kMaxCodePoint; ++c) {
      UErrorCode status = U_ZERO_ERROR;
      int32_t script = uscript_getScript(static_cast<UChar32>(c), &status);
      if (U_FAILURE(status)) script = -1;
      if (script == run_script) continue;
      if (c > 0) end_run(c - 1);
      run_script = script;
      run_start = c;
    }
    end_run(kMaxCodePoint);
    return out;
  }());
  return *sets;
}

// The groups of code points that simple case folding makes equal, each with
// at least two members, and for each member the group it is in.
struct FoldOrbits {
  std::vector<std::vector<char32_t>> orbits;
  std::vector<std::pair<char32_t, uint32_t>> orbit_of;  // sorted by code point
};

const FoldOrbits& fold_orbits() {
  static const NoDestructor<FoldOrbits> folds([] {
    std::map<char32_t, std::vector<char32_t>> by_fold;
    for (UChar32 c = 0; c <= static_cast<UChar32>(kMaxCodePoint); ++c) {
      UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
      if (f != c) by_fold[static_cast<char32_t>(f)].push_back(static_cast<char32_t>(c));
    }
    FoldOrbits out;
    out.orbits.reserve(by_fold.size());
    for (auto& [fold, members] : by_fold) {
      members.push_back(fold);
      for (char32_t c : members) out.orbit_of.emplace_back(c, out.orbits.size());
      out.orbits.push_back(std::move(members));
    }
    std::sort(out.orbit_of.begin(), out.orbit_of.end());
    return out;
  }());
  return *folds;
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
struct Category {
  const char* name;
  UCharCategory value;
};
constexpr Category kCategories[] = {
    {"Cc", U_CONTROL_CHAR},        {"Cf", U_FORMAT_CHAR},
    {"Co", U_PRIVATE_USE_CHAR},    {"Cs", U_SURROGATE},
    {"Ll", U_LOWERCASE_LETTER},    {"Lm", U_MODIFIER_LETTER},
    {"Lo", U_OTHER_LETTER},        {"Lt", U_TITLECASE_LETTER},
    {"Lu", U_UPPERCASE_LETTER},    {"Mc", U_COMBINING_SPACING_MARK},
    {"Me", U_ENCLOSING_MARK},      {"Mn", U_NON_SPACING_MARK},
    {"Nd", U_DECIMAL_DIGIT_NUMBER}, {"Nl", U_LETTER_NUMBER},
    {"No", U_OTHER_NUMBER},        {"Pc", U_CONNECTOR_PUNCTUATION},
    {"Pd", U_DASH_PUNCTUATION},    {"Pe", U_END_PUNCTUATION},
    {"Pf", U_FINAL_PUNCTUATION},   {"Pi", U_INITIAL_PUNCTUATION},
    {"Po", U_OTHER_PUNCTUATION},   {"Ps", U_START_PUNCTUATION},
    {"Sc", U_CURRENCY_SYMBOL},     {"Sk", U_MODIFIER_SYMBOL},
    {"Sm", U_MATH_SYMBOL},         {"So", U_OTHER_SYMBOL},
    {"Zl", U_LINE_SEPARATOR},      {"Zp", U_PARAGRAPH_SEPARATOR},
    {"Zs", U_SPACE_SEPARATOR},
};

const CharSet& category(UCharCategory value) { return property_tables().categories[value]; }

std::optional<CharSet> build_group(const std::string& name) {
  if (name == "Any") return CharSet::of(0, kMaxCodePoint);
  bool known = false;
  CharSet out;
  for (const Category& c : kCategories) {
    if (name == c.name || (name.size() == 1 && name[0] == c.name[0])) {
      out.add(category(c.value));
      known = true;
    }
  }
  if (known) return out;
  int32_t script = u_getPropertyValueEnum(UCHAR_SCRIPT, name.c_str());
  if (script < 0 || static_cast<size_t>(script) >= script_sets().size()) return std::nullopt;
  return script_sets()[static_cast<size_t>(script)];
}

}  // namespace

const CharSet& word_chars() {
  static const NoDestructor<CharSet> set([] {
    CharSet s = property_tables().alphabetic_or_join;
    for (UCharCategory c : {U_NON_SPACING_MARK, U_ENCLOSING_MARK, U_COMBINING_SPACING_MARK,
                            U_DECIMAL_DIGIT_NUMBER, U_CONNECTOR_PUNCTUATION})
      s.add(category(c));
    return s;
  }());
  return *set;
}

const CharSet& digit_chars() { return category(U_DECIMAL_DIGIT_NUMBER); }

const CharSet& space_chars() { return property_tables().white_space; }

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
  static NoDestructor<std::map<std::string, std::optional<CharSet>, std::less<>>> cache;
  std::lock_guard<std::mutex> lock(*mutex);
  auto it = cache->find(name);
  if (it == cache->end()) {
    std::string key(name);
    it = cache->emplace(key, build_group(key)).first;
  }
  return it->second ? &*it->second : nullptr;
}

CharSet fold_closure(const CharSet& set) {
  const FoldOrbits& folds = fold_orbits();
  CharSet out = set;
  for (const auto& [lo, hi] : set.ranges()) {
    auto it = std::lower_bound(folds.orbit_of.begin(), folds.orbit_of.end(),
                               std::pair<char32_t, uint32_t>{lo, 0});
    for (; it != folds.orbit_of.end() && it->first <= hi; ++it)
      for (char32_t c : folds.orbits[it->second]) out.add(c);
  }
  return out;
}

const CharSet& folded(const CharSet& table) {
  static NoDestructor<std::mutex> mutex;
  static NoDestructor<std::map<const CharSet*, CharSet>> cache;
  std::lock_guard<std::mutex> lock(*mutex);
  auto it = cache->find(&table);
  if (it == cache->end()) it = cache->emplace(&table, fold_closure(table)).first;
  return it->second;
}

}  // namespace velloran::text
