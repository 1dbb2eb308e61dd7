// Field value synthesis: one value for one field of one row.
//
// A value comes, in this order of precedence, from a non-empty list of
// foreign-key candidates, from the field's type and, for text fields, from
// the lower-cased field name with an optional Pattern and Length. Which
// draws each value takes from the SeededRng, and in which order, is part of
// the contract: the rows of a seed depend on it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "generator/drawn_column.h"
#include "json/json_value.h"
#include "rng/seeded_rng.h"
#include "schema/model.h"

namespace velloran::text {
class Pattern;
}

namespace velloran::generator {

using rng::SeededRng;
class CodeTexts;

inline constexpr std::array<std::string_view, 20> kFirstNames = {
    "James",   "Mary",      "Robert",  "Patricia", "John",    "Jennifer", "Michael",
    "Linda",   "David",     "Elizabeth", "William", "Barbara", "Richard", "Susan",
    "Joseph",  "Jessica",   "Thomas",  "Sarah",    "Charles", "Karen"};
inline constexpr std::array<std::string_view, 20> kLastNames = {
    "Smith",     "Johnson",  "Williams", "Brown",    "Jones",  "Garcia",  "Miller",
    "Davis",     "Rodriguez", "Martinez", "Hernandez", "Lopez", "Gonzalez", "Wilson",
    "Anderson",  "Thomas",   "Taylor",   "Moore",    "Jackson", "Martin"};
inline constexpr std::array<std::string_view, 15> kCities = {
    "Springfield", "Riverside", "Franklin", "Greenville", "Bristol",
    "Clinton",     "Georgetown", "Salem",   "Fairview",   "Madison",
    "Arlington",   "Ashland",   "Burlington", "Manchester", "Oxford"};
inline constexpr std::array<std::string_view, 10> kCountries = {
    "United States", "Canada", "United Kingdom", "Germany", "France",
    "Australia",     "Japan",  "Brazil",         "India",   "Mexico"};
inline constexpr std::array<std::string_view, 20> kWords = {
    "alpha", "bravo", "charlie", "delta", "echo",   "foxtrot", "golf",
    "hotel", "india", "juliet",  "kilo",  "lima",   "mike",    "november",
    "oscar", "papa",  "quebec",  "romeo", "sierra", "tango"};
// Reserved example domains (the .test ones from a reserved top-level label).
inline constexpr std::array<std::string_view, 5> kDomains = {
    "example.com", "example.net", "example.org", "mail.test", "shop.test"};

// A nullable field's cell is null, and no value is drawn, when
// SeededRng::chance(kNullChance) holds: one such draw per nullable field
// and row, before anything else of that cell.
inline constexpr double kNullChance = 0.05;

// The entry at below64(items.size()); `items` must not be empty.
std::string_view pick(SeededRng& rng, std::span<const std::string_view> items);

// The kind of text a String field gets from its lower-cased name, in rule
// order: the first rule that holds decides.
enum class TextRule : uint8_t {
  Email,      // contains "email"
  Phone,      // contains "phone"
  FirstName,  // contains "first_name"
  LastName,   // contains "last_name"
  FullName,   // is "name" or ends with "_name"
  City,       // contains "city"
  Country,    // contains "country"
  Address,    // contains "address"
  Url,        // contains "url" or "website"
  Postal,     // contains "zip" or "postal"
  Words,      // anything else: one to three WORDS joined by '-'
};

// Lower-cases `field_name` (full Unicode mapping) and applies the rules.
TextRule text_rule_for(std::string_view field_name);

// The text of `rule`, before any Pattern or Length.
std::string generate_text(SeededRng& rng, TextRule rule);
// The same into `text`, replacing its content (its buffer is reused).
void generate_text(SeededRng& rng, TextRule rule, std::string& text);

// The texts of most rules come from their vocabularies alone and are
// numbered: draw_text_code takes exactly the draws of generate_text and
// returns the number of its text, text_of_code writes that text. 0 codes:
// the rule's texts are not numbered (Phone, Address).
uint32_t text_code_count(TextRule rule);
uint32_t draw_text_code(SeededRng& rng, TextRule rule);
// The bounds of the below64 calls that are all of draw_text_code's draws,
// in order, for the rules whose codes take such a fixed list; empty for
// the others (Words and Postal, and the rules without codes).
std::span<const uint64_t> text_code_bounds(TextRule rule);
void text_of_code(TextRule rule, uint32_t code, std::string& text);

// Compiles a Pattern constraint's value; nullptr when it does not compile.
// Compilation is silent (nothing is logged).
std::shared_ptr<const text::Pattern> compile_pattern(std::string_view pattern);

// Whether `pattern` matches anywhere in `text` (unanchored search).
bool pattern_matches(const text::Pattern& pattern, std::string_view text);

// x truncated toward zero into int64, saturating at the limits; NaN gives 0.
int64_t truncate_to_i64(double x);
// x raised to at least 0, then truncated into uint64, saturating; NaN gives 0.
uint64_t truncate_to_u64(double x);

// x brought to two decimals: x * 100 rounded to the nearest whole number
// (halves away from zero) and divided by 100. A JSON float when the result
// is finite, JSON null otherwise.
JsonValue two_decimal_float(double x);

// The longest text a Length may have a text padded to. Padding is made in
// memory, so a longer one is refused rather than attempted.
inline constexpr uint64_t kMaxPaddedLength = uint64_t{1} << 30;

using NumericRange = std::pair<double, double>;   // (min, max) as written
using LengthBounds = std::pair<uint64_t, uint64_t>;  // (min, max); max 0: none

// The length a shorter text is padded to: min, or max when a non-zero max is
// below it. Padding to min and then cutting to max gives the same text, so
// a huge min with a small max needs no huge padding.
uint64_t padded_length(const LengthBounds& length);

// How the values of one field are made, settled once from the field and what
// the constraints and relationships say about it, then drawn any number of
// times. The recipe refers to `pattern` and `candidates` without owning
// them: both must outlive it. Null or empty `candidates`: the value by type.
class ValueRecipe {
 public:
  ValueRecipe(const schema::Field& field, const std::optional<NumericRange>& range,
              const std::optional<LengthBounds>& length, const text::Pattern* pattern,
              const DrawnColumn* candidates);

  // Why no value can be drawn, for a recipe that would otherwise draw
  // nonsense: an Int range whose min is NaN and max is -1 or below, a Float
  // range with a NaN min or a non-finite width, a Length whose
  // padded_length() is above kMaxPaddedLength. Candidates, when present, override all of these.
  enum class Limit : uint8_t { None, UnreachableRange, LengthTooLong };
  Limit limit() const { return limit_; }

  // One value. Call only when limit() is None; otherwise the value is
  // arbitrary (but memory-safe, except that LengthTooLong may throw
  // std::bad_alloc).
  JsonValue draw(SeededRng& rng) const;

  // Whether the values are drawn from foreign-key candidates. Such a
  // recipe can draw into a cell instead: draw_candidate_into takes the
  // draws of draw and leaves its value in `cell`, a text in the cell's own
  // buffer when the cell holds a text.
  bool draws_candidate() const { return mode_ == Mode::Candidate; }
  void draw_candidate_into(SeededRng& rng, JsonValue& cell) const {
    candidates_->draw_into(rng, cell);
  }

  // Whether every value is a text (String, DateTime, Uuid, Enum without
  // candidates). Such a recipe can draw into a reused buffer instead:
  // draw_text takes the same draws as draw and leaves the value's text in
  // `text`, so uniqueness retries allocate nothing.
  bool draws_text() const {
    switch (mode_) {
      case Mode::Text:
      case Mode::DateTime:
      case Mode::Uuid:
      case Mode::Enum:
      case Mode::EnumUnknown: return true;
      default: return false;
    }
  }
  void draw_text(SeededRng& rng, std::string& text) const;

  // draw_text in steps, for callers that can often decide on a text's
  // number alone. When text_codes() > 0: draw_code takes the draws of the
  // vocabulary text and returns its number (< text_codes()), text_of writes
  // that text; then, as in draw_text, a text that fails the Pattern is
  // replaced (replace_unmatched, which draws) and the Length fix applies.
  // Whether a code's text matches is the same every time.
  uint32_t text_codes() const;
  uint32_t draw_code(SeededRng& rng) const;
  // The draws of `count` draw_code calls, without their codes.
  void skip_codes(SeededRng& rng, uint64_t count) const;
  void text_of(uint32_t code, std::string& text) const;
  bool matches_pattern(std::string_view text) const;  // true without a Pattern
  // For a recipe that draws uuids only: draw_text, returning the uuid's 16
  // bytes as two little-endian words (two uuids have equal texts exactly
  // when their words are equal).
  bool draws_uuids() const { return mode_ == Mode::Uuid; }
  std::array<uint64_t, 2> draw_uuid_text(SeededRng& rng, std::string& text) const;

  // Whether no text this recipe draws can hold an ASCII digit: the texts
  // are numbered and none of them holds one (a replacement for a text that
  // fails the Pattern is lower-case letters; a Length pads with 'x' or
  // cuts). False for recipes without numbered texts.
  bool texts_lack_digits() const;
  void replace_unmatched(SeededRng& rng, std::string& text) const;
  void fix_length(std::string& text) const;

  // For a recipe drawing plain integers from a range: the range's first
  // value and its size (never 0: such a range holds every int64). draw_int
  // then takes the draws of draw and returns the integer draw would hold.
  std::optional<std::pair<int64_t, uint64_t>> int_range() const;
  int64_t draw_int(SeededRng& rng) const {
    return static_cast<int64_t>(static_cast<uint64_t>(int_lo_) + rng.below64(int_count_));
  }

 private:
  enum class Mode : uint8_t {
    Candidate, Text, Int, IntAnyValue, Float, FloatFixed, Boolean, DateTime, Uuid,
    Enum, EnumUnknown, Json
  };
  void settle_int(const std::optional<NumericRange>& range);
  void settle_float(const std::optional<NumericRange>& range);

  Mode mode_ = Mode::Text;
  Limit limit_ = Limit::None;
  TextRule rule_ = TextRule::Words;
  const text::Pattern* pattern_ = nullptr;
  std::optional<LengthBounds> length_;
  int64_t int_lo_ = 0;
  uint64_t int_count_ = 0;  // values in the Int range
  double float_lo_ = 0;
  double float_scale_ = 0;
  std::vector<std::string> enum_values_;
  const DrawnColumn* candidates_ = nullptr;  // not empty in Mode::Candidate
  const CodeTexts* texts_ = nullptr;  // Mode::Text: the rule's texts, when tabled
  // When every draw_code takes below64 of these bounds and nothing else.
  bool fixed_code_draws_ = false;
  std::vector<uint64_t> code_bounds_;
};

}  // namespace velloran::generator
