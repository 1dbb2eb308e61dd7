// Text values: the vocabularies, the kind of text a String field gets from
// its name (TextRule), the texts of each rule and their numbering, and what
// a Pattern and a Length do to a drawn text. Which draws each text takes
// from the SeededRng, and in which order, is part of the row contract.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rng/seeded_rng.h"

namespace velloran::text {
class Pattern;
}

namespace velloran::generator {

using rng::SeededRng;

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
  Words,      // anything else: one to kMaxWords WORDS joined by '-'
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

// Every numbered text of one rule, one after another, so that the text of a
// code is copied instead of assembled. Rules with more codes than
// kMaxTabled (the postal codes) are not tabled.
class CodeTexts {
 public:
  static constexpr uint32_t kMaxTabled = uint32_t{1} << 14;

  CodeTexts() = default;
  explicit CodeTexts(TextRule rule);
  bool tabled() const { return !ends_.empty(); }
  // The text of `code`, for a tabled rule.
  std::string_view at(uint32_t code) const {
    uint32_t begin = code == 0 ? 0 : ends_[code - 1];
    return std::string_view(bytes_).substr(begin, ends_[code] - begin);
  }

 private:
  std::string bytes_;
  std::vector<uint32_t> ends_;
};

// The table of `rule`, made once per process on first use (about 200 KiB
// for all rules) and never destroyed: a thread the interpreter lets run on
// while the process exits may still be making rows.
const CodeTexts& code_texts(TextRule rule);

bool has_ascii_digit(std::string_view text);
// Whether the rule's texts are numbered and none of them holds an ASCII
// digit. Each rule's texts are read once per process.
bool texts_lack_digits(TextRule rule);

// A Pattern's fix: `text`, which fails `pattern`, is replaced by a fresh
// text of letters (kFreshTextMinLength + below32(kFreshTextLengths) of
// them, each 'a' + below8(26)), again until one matches or
// kPatternFreshTexts were drawn; the last stays.
void replace_unmatched(SeededRng& rng, const text::Pattern& pattern, std::string& text);

// The longest text a Length may have a text padded to. Padding is made in
// memory, so a longer one is refused rather than attempted.
inline constexpr uint64_t kMaxPaddedLength = uint64_t{1} << 30;

using LengthBounds = std::pair<uint64_t, uint64_t>;  // (min, max); max 0: none

// The length a shorter text is padded to: min, or max when a non-zero max is
// below it. Padding to min and then cutting to max gives the same text, so
// a huge min with a small max needs no huge padding.
uint64_t padded_length(const LengthBounds& length);

// A Length's fix, which draws nothing: a shorter text is padded with 'x'
// to padded_length, a longer one cut to a non-zero max (in bytes).
void fit_length(const LengthBounds& length, std::string& text);

}  // namespace velloran::generator
