// Built with -ffp-contract=off: a Float value is lo + unit * scale with the
// product rounded before the sum, and a fused multiply-add would change it.
#include "generator/synthesis.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/civil_date.h"
#include "pattern/pattern.h"
#include "text/unicode.h"

namespace velloran::generator {

namespace {

// Every text of the name rules, a date or a uuid is short and of bounded
// length, so it is assembled on the stack and becomes a string once.
class TextBuffer {
 public:
  // add writes without checking room, so this must cover the longest text of every rule that uses
  // the buffer; the static_asserts below check that against the actual vocabularies.
  static constexpr size_t kCapacity = 64;

  void add(std::string_view s) {
    std::memcpy(data_ + size_, s.data(), s.size());
    size_ += s.size();
  }
  void add(char c) { data_[size_++] = c; }
  // Lowers ASCII letters only; any other byte, including those of multi-byte UTF-8, passes
  // unchanged.
  void add_lower(std::string_view s) {
    for (char c : s) add(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  // Decimal, zero-padded on the left to at least `width` digits.
  void add_number(uint64_t value, int width) {
    // Twenty digits hold the largest uint64, 18446744073709551615.
    char digits[20];
    int n = 0;
    // The do loop writes at least one digit, so zero gives "0"; digits come out least significant
    // first and are added back reversed. Example: value 42 with width 5 gives "00042".
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    for (int i = n; i < width; ++i) add('0');
    while (n > 0) add(digits[--n]);
  }
  std::string str() const { return std::string(data_, size_); }
  std::string_view view() const { return std::string_view(data_, size_); }

 private:
  char data_[kCapacity];
  size_t size_ = 0;
};

// constexpr so the capacity checks below run at compile time.
constexpr size_t longest(std::span<const std::string_view> items) {
  size_t n = 0;
  for (std::string_view s : items) n = s.size() > n ? s.size() : n;
  return n;
}
// The longest text of each rule fits the buffer.
static_assert(longest(kFirstNames) + 1 + longest(kLastNames) + 1 + longest(kDomains) <=
              TextBuffer::kCapacity);
// An address: up to four house digits, a space, a word, " St, " (five characters) and a city.
static_assert(4 + 1 + longest(kWords) + 5 + longest(kCities) <= TextBuffer::kCapacity);
// A Words text: at most three words joined by two hyphens.
static_assert(3 * longest(kWords) + 2 <= TextBuffer::kCapacity);
static_assert(8 + longest(kDomains) <= TextBuffer::kCapacity);
static_assert(longest(kCountries) <= TextBuffer::kCapacity);

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// Numbered texts. A text's number reads its draws as the digits of a
// mixed-radix number, most significant first, each digit's base the size of
// the vocabulary it picks from: changing a vocabulary changes the numbering
// with it, in all three functions that use it.
constexpr uint32_t kFirstCount = kFirstNames.size();
constexpr uint32_t kLastCount = kLastNames.size();
constexpr uint32_t kDomainCount = kDomains.size();
constexpr uint32_t kCityCount = kCities.size();
constexpr uint32_t kCountryCount = kCountries.size();
constexpr uint32_t kWordCount = kWords.size();
// One email code per combination of first name, last name and domain.
constexpr uint32_t kEmailCodes = kFirstCount * kLastCount * kDomainCount;
constexpr uint32_t kFullNameCodes = kFirstCount * kLastCount;
// A postal code is below32 of this, written with five digits.
constexpr uint32_t kPostalCodes = 99999;
// Words texts hold one to kMaxWords words; the numbers of n-word texts
// follow those of all shorter ones.
constexpr uint32_t kMaxWords = 3;

// Repeated multiplication in uint32, used at compile time for the offsets and at run time when a
// Words code is decoded.
constexpr uint32_t power(uint32_t base, uint32_t exponent) {
  uint32_t p = 1;
  for (uint32_t i = 0; i < exponent; ++i) p *= base;
  return p;
}
// By word count (1 to kMaxWords + 1): how many Words texts are shorter.
constexpr std::array<uint32_t, kMaxWords + 2> kWordsOffset = [] {
  // Index 0 is unused and index 1 is zero; each next entry adds the count of texts one word
  // shorter. With a vocabulary of 10 words the entries would be 0, 0, 10, 110, 1110, so two-word
  // texts take codes 10 to 109.
  std::array<uint32_t, kMaxWords + 2> offsets{};
  for (uint32_t count = 2; count <= kMaxWords + 1; ++count)
    offsets[count] = offsets[count - 1] + power(kWordCount, count - 1);
  return offsets;
}();
// The total number of Words texts of one to kMaxWords words.
constexpr uint32_t kWordsCodes = kWordsOffset[kMaxWords + 1];

// 2015-01-01 counted in days from 1970-01-01.
constexpr int64_t kDateTimeEpochDays = 16436;

constexpr uint64_t kDateTimeDays = 3650;

// "YYYY-MM-DD" of each day a date-time can fall on, made once per process.
const std::array<std::array<char, 10>, kDateTimeDays>& date_texts() {
  // A function-local static, built on the first call under the language's thread-safe
  // initialization, so each draw copies ten bytes instead of converting a day count to a date.
  static const auto texts = [] {
    std::array<std::array<char, 10>, kDateTimeDays> made;
    for (uint64_t d = 0; d < kDateTimeDays; ++d) {
      const CivilDate date = civil_from_days(kDateTimeEpochDays + static_cast<int64_t>(d));
      TextBuffer out;
      out.add_number(static_cast<uint64_t>(date.year), 4);
      out.add('-');
      out.add_number(static_cast<uint64_t>(date.month), 2);
      out.add('-');
      out.add_number(static_cast<uint64_t>(date.day), 2);
      // Every year in the table has four digits, so the first ten bytes hold the whole date.
      std::memcpy(made[d].data(), out.view().data(), made[d].size());
    }
    return made;
  }();
  return texts;
}

// Writes exactly two digits; callers pass hours below 24 and minutes or seconds below 60.
void put_two_digits(char* at, uint64_t v) {
  at[0] = static_cast<char>('0' + v / 10);
  at[1] = static_cast<char>('0' + v % 10);
}

void draw_date_time(SeededRng& rng, std::string& text) {
  // The day is drawn before the second; swapping the draws would change every date-time of a seed.
  uint64_t days = rng.below64(kDateTimeDays);
  uint64_t seconds = rng.below64(86400);
  // The template fixes the text at 25 characters; the date and clock parts are overwritten and the
  // offset stays "+00:00".
  char out[] = "YYYY-MM-DDTHH:MM:SS+00:00";
  std::memcpy(out, date_texts()[days].data(), 10);
  // Example: second 45296 of the day gives hour 12, minute 34 and second 56.
  put_two_digits(out + 11, seconds / 3600);
  put_two_digits(out + 14, seconds / 60 % 60);
  put_two_digits(out + 17, seconds % 60);
  // sizeof out counts the terminating zero, hence minus one.
  text.assign(out, sizeof out - 1);
}

// A version 4 uuid: its 16 bytes as two little-endian words, its text in `text`.
std::array<uint64_t, 2> draw_uuid(SeededRng& rng, std::string& text) {
  uint8_t b[16];
  // Four 32-bit draws fill the 16 bytes, each word stored low byte first.
  for (int w = 0; w < 4; ++w) {
    uint32_t word = rng.draw32();
    for (int i = 0; i < 4; ++i) b[w * 4 + i] = static_cast<uint8_t>(word >> (8 * i));
  }
  // Byte 6's high nibble becomes 4 (the version) and byte 8's top two bits become 10 (the
  // variant); the other 122 bits stay random.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  static const char kHex[] = "0123456789abcdef";
  char out[36];
  char* p = out;
  for (int i = 0; i < 16; ++i) {
    // A hyphen before bytes 4, 6, 8 and 10 gives the 8-4-4-4-12 layout.
    if (i == 4 || i == 6 || i == 8 || i == 10) *p++ = '-';
    *p++ = kHex[b[i] >> 4];
    *p++ = kHex[b[i] & 15];
  }
  // out has no terminator, so all 36 characters are taken.
  text.assign(out, sizeof out);
  std::array<uint64_t, 2> words;
  // The words are read from the bytes after the version and variant are set, so they agree with
  // the text.
  std::memcpy(words.data(), b, sizeof b);
  return words;
}

JsonValue draw_json(SeededRng& rng) {
  // The tag is drawn before the priority; their order is part of every Json value a seed gives.
  std::string_view tag = pick(rng, kWords);
  uint64_t priority = 1 + rng.below32(5);
  JsonObject members;
  members.reserve(2);
  members.push_back(JsonMember{"priority", JsonValue::uint(priority)});
  members.push_back(JsonMember{"tag", JsonValue::string(std::string(tag))});
  return JsonValue::object(std::move(members));
}

// A fresh text for the Pattern retries: 4 to 9 lower-case letters.
void draw_letters(SeededRng& rng, std::string& text) {
  // The length is drawn first, then one below8(26) per letter: a length draw of 2 gives six
  // letters and eight draws in all.
  uint32_t length = 4 + rng.below32(6);
  text.assign(length, 'a');
  for (char& c : text) c = static_cast<char>('a' + rng.below8(26));
}

// The larger of a and b, a NaN on either side ignored (NaN only when both are).
double larger_ignoring_nan(double a, double b) {
  // Also resolves a reversed pair: the larger end always wins, so a high end below the low end
  // collapses to the low end.
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a > b ? a : b;
}

constexpr double kUnitTop = 1.0 - 0x1p-52;  // the largest unit() value

}  // namespace

std::string_view pick(SeededRng& rng, std::span<const std::string_view> items) {
  // Callers pass a non-empty vocabulary; below64 of its size gives an index within it.
  assert(!items.empty());
  return items[rng.below64(items.size())];
}

TextRule text_rule_for(std::string_view field_name) {
  // Matching is case-insensitive and by substring, and the first test that holds wins:
  // "first_name" is FirstName although it ends in "_name", and "city_name" is FullName because
  // that test comes before City.
  std::string name = text::to_lower(field_name);
  std::string_view n = name;
  if (contains(n, "email")) return TextRule::Email;
  if (contains(n, "phone")) return TextRule::Phone;
  if (contains(n, "first_name")) return TextRule::FirstName;
  if (contains(n, "last_name")) return TextRule::LastName;
  if (n == "name" || n.ends_with("_name")) return TextRule::FullName;
  if (contains(n, "city")) return TextRule::City;
  if (contains(n, "country")) return TextRule::Country;
  if (contains(n, "address")) return TextRule::Address;
  if (contains(n, "url") || contains(n, "website")) return TextRule::Url;
  if (contains(n, "zip") || contains(n, "postal")) return TextRule::Postal;
  // Any other name falls back to Words.
  return TextRule::Words;
}

std::string generate_text(SeededRng& rng, TextRule rule) {
  std::string text;
  generate_text(rng, rule, text);
  return text;
}

uint32_t text_code_count(TextRule rule) {
  // Zero marks the rules whose texts are not numbered: Phone and Address are put together from
  // several draws each time.
  switch (rule) {
    case TextRule::Email: return kEmailCodes;
    case TextRule::FirstName: return kFirstCount;
    case TextRule::LastName: return kLastCount;
    case TextRule::FullName: return kFullNameCodes;
    case TextRule::City: return kCityCount;
    case TextRule::Country: return kCountryCount;
    case TextRule::Url: return kDomainCount;
    case TextRule::Postal: return kPostalCodes;
    case TextRule::Words: return kWordsCodes;
    case TextRule::Phone:
    case TextRule::Address: return 0;
  }
  // Reached only for a value outside the enumeration.
  return 0;
}

std::span<const uint64_t> text_code_bounds(TextRule rule) {
  // The bound of each below64 draw draw_text_code makes for a rule, in draw order; Postal (a
  // below32 draw) and Words (a variable number of draws) have no fixed list and get an empty span.
  static constexpr uint64_t kEmail[] = {kFirstNames.size(), kLastNames.size(), kDomains.size()};
  static constexpr uint64_t kFullName[] = {kFirstNames.size(), kLastNames.size()};
  static constexpr uint64_t kFirst[] = {kFirstNames.size()};
  static constexpr uint64_t kLast[] = {kLastNames.size()};
  static constexpr uint64_t kCity[] = {kCities.size()};
  static constexpr uint64_t kCountry[] = {kCountries.size()};
  static constexpr uint64_t kUrl[] = {kDomains.size()};
  switch (rule) {
    case TextRule::Email: return kEmail;
    case TextRule::FirstName: return kFirst;
    case TextRule::LastName: return kLast;
    case TextRule::FullName: return kFullName;
    case TextRule::City: return kCity;
    case TextRule::Country: return kCountry;
    case TextRule::Url: return kUrl;
    default: return {};
  }
}

uint32_t draw_text_code(SeededRng& rng, TextRule rule) {
  // Each vocabulary index is a below64 draw narrowed to uint32.
  auto index = [&rng](size_t n) { return static_cast<uint32_t>(rng.below64(n)); };
  switch (rule) {
    case TextRule::Email: {
      uint32_t first = index(kFirstNames.size());
      uint32_t last = index(kLastNames.size());
      // Mixed radix with the first name most significant: with 4 last names and 3 domains, first
      // 2, last 1 and domain 0 give (2 * 4 + 1) * 3 + 0 = 27.
      return (first * kLastCount + last) * kDomainCount + index(kDomains.size());
    }
    case TextRule::FirstName: return index(kFirstNames.size());
    case TextRule::LastName: return index(kLastNames.size());
    case TextRule::FullName: {
      uint32_t first = index(kFirstNames.size());
      return first * kLastCount + index(kLastNames.size());
    }
    case TextRule::City: return index(kCities.size());
    case TextRule::Country: return index(kCountries.size());
    case TextRule::Url: return index(kDomains.size());
    // below32, so codes run from 0 to 99998.
    case TextRule::Postal: return rng.below32(kPostalCodes);
    case TextRule::Words: {
      // The word count is drawn first, then one index per word, the first word most significant;
      // with 10 words, a two-word text of words 3 and 7 gets code 10 + 37 = 47.
      uint32_t count = 1 + rng.below32(kMaxWords);
      uint32_t code = 0;
      for (uint32_t i = 0; i < count; ++i) code = code * kWordCount + index(kWords.size());
      return kWordsOffset[count] + code;
    }
    case TextRule::Phone:
    case TextRule::Address: break;
  }
  return 0;
}

namespace {

// How the text of a code is put together; text_of_code mostly reads it
// from CodeTexts instead.
void assemble_text_of_code(TextRule rule, uint32_t code, std::string& text) {
  TextBuffer out;
  switch (rule) {
    case TextRule::Email:
      // Decoding reverses draw_text_code: with 4 last names and 3 domains, code 27 gives first 27
      // / 12 = 2, last 27 / 3 % 4 = 1 and domain 27 % 3 = 0. Names are lowered; the domain is
      // added as it stands.
      out.add_lower(kFirstNames[code / (kLastCount * kDomainCount)]);
      out.add('.');
      out.add_lower(kLastNames[code / kDomainCount % kLastCount]);
      out.add('@');
      out.add(kDomains[code % kDomainCount]);
      break;
    case TextRule::FirstName: out.add(kFirstNames[code]); break;
    case TextRule::LastName: out.add(kLastNames[code]); break;
    case TextRule::FullName:
      out.add(kFirstNames[code / kLastCount]);
      out.add(' ');
      out.add(kLastNames[code % kLastCount]);
      break;
    case TextRule::City: out.add(kCities[code]); break;
    case TextRule::Country: out.add(kCountries[code]); break;
    case TextRule::Url:
      out.add("https://");
      out.add(kDomains[code]);
      break;
    // Width 5 pads on the left, so code 42 reads "00042".
    case TextRule::Postal: out.add_number(code, 5); break;
    case TextRule::Words: {
      // The word count is the last whose offset the code reaches: with 10 words, code 47 is at
      // least 10 but below 110, so two words with digits 37, which are words 3 and 7.
      uint32_t count = 1;
      while (count < kMaxWords && code >= kWordsOffset[count + 1]) ++count;
      uint32_t digits = code - kWordsOffset[count];
      uint32_t scale = power(kWordCount, count - 1);
      for (uint32_t i = 0; i < count; ++i, scale /= kWordCount) {
        if (i > 0) out.add('-');
        out.add(kWords[digits / scale % kWordCount]);
      }
      break;
    }
    case TextRule::Phone:
    case TextRule::Address: break;
  }
  // Phone and Address leave the buffer empty, so they yield an empty text here.
  text.assign(out.view());
}

constexpr size_t kRuleCount = static_cast<size_t>(TextRule::Words) + 1;

}  // namespace

// Every numbered text of one rule, one after another: the text of a code is
// copied instead of assembled. Rules with more codes than kMaxTabled (the
// postal codes) are assembled each time.
class CodeTexts {
 public:
  // 2^14 = 16384; a rule with more codes keeps an empty table and is assembled on each call.
  static constexpr uint32_t kMaxTabled = uint32_t{1} << 14;

  CodeTexts() = default;
  // Texts are stored back to back, ends_[i] being the offset just past text i: texts "ab" and
  // "cde" give bytes "abcde" and ends 2 and 5.
  explicit CodeTexts(TextRule rule) {
    uint32_t codes = text_code_count(rule);
    // Returning here, like a rule with no codes, leaves ends_ empty, which tabled() reads as no
    // table.
    if (codes > kMaxTabled) return;
    ends_.reserve(codes);
    std::string text;
    for (uint32_t code = 0; code < codes; ++code) {
      assemble_text_of_code(rule, code, text);
      bytes_ += text;
      ends_.push_back(static_cast<uint32_t>(bytes_.size()));
    }
  }
  bool tabled() const { return !ends_.empty(); }
  std::string_view at(uint32_t code) const {
    // Code 0 starts at offset 0; every other code starts where the previous text ended.
    uint32_t begin = code == 0 ? 0 : ends_[code - 1];
    return std::string_view(bytes_).substr(begin, ends_[code] - begin);
  }

 private:
  std::string bytes_;
  std::vector<uint32_t> ends_;
};

namespace {

// Made once per process, on first use (about 200 KiB for all rules), and
// never destroyed: a thread the interpreter lets run on while the process
// exits may still be making rows after static objects are torn down.
const CodeTexts& code_texts(TextRule rule) {
  // Allocated with new and never freed, so the tables outlive static destruction; the lambda runs
  // once, under the language's thread-safe initialization of statics.
  static const auto* const tables = [] {
    auto* made = new std::array<CodeTexts, kRuleCount>;
    for (size_t r = 0; r < kRuleCount; ++r) (*made)[r] = CodeTexts(static_cast<TextRule>(r));
    return made;
  }();
  return (*tables)[static_cast<size_t>(rule)];
}

}  // namespace

void text_of_code(TextRule rule, uint32_t code, std::string& text) {
  // The code must be below the rule's count, which also rules out Phone and Address, whose count
  // is zero.
  assert(code < text_code_count(rule));
  const CodeTexts& table = code_texts(rule);
  if (table.tabled()) {
    text.assign(table.at(code));
  } else {
    assemble_text_of_code(rule, code, text);
  }
}

void generate_text(SeededRng& rng, TextRule rule, std::string& text) {
  // Numbered rules go through a code, so drawing a text and drawing its code consume the same
  // draws.
  if (text_code_count(rule) > 0) return text_of_code(rule, draw_text_code(rng, rule), text);
  TextBuffer out;
  if (rule == TextRule::Phone) {
    out.add("+1-");
    // Three draws in order, two groups then the line: draws 0, 798 and 5 give "+1-200-998-0005".
    out.add_number(200 + rng.below32(799), 3);
    out.add('-');
    out.add_number(200 + rng.below32(799), 3);
    out.add('-');
    out.add_number(rng.below32(9999), 4);
  } else {
    // Width 1 means no padding; the house number, the word and the city are drawn in that order.
    out.add_number(100 + rng.below32(9899), 1);
    out.add(' ');
    out.add(pick(rng, kWords));
    out.add(" St, ");
    out.add(pick(rng, kCities));
  }
  text.assign(out.view());
}

std::shared_ptr<const text::Pattern> compile_pattern(std::string_view pattern) {
  return text::Pattern::compile(pattern);
}

bool pattern_matches(const text::Pattern& pattern, std::string_view text) {
  return pattern.matches(text);
}

int64_t truncate_to_i64(double x) {
  // NaN gives 0 and values beyond int64 saturate; 2^63 itself is already out of range, hence >=.
  // Inside, the cast truncates toward zero, so -2.7 gives -2.
  if (std::isnan(x)) return 0;
  if (x >= 0x1p63) return std::numeric_limits<int64_t>::max();
  if (x < -0x1p63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(x);
}

uint64_t truncate_to_u64(double x) {
  // Negative, zero and NaN all give 0; 2^64 and above saturate; 7.9 gives 7.
  if (!(x > 0)) return 0;  // also NaN
  if (x >= 0x1p64) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(x);
}

uint64_t padded_length(const LengthBounds& length) {
  auto [min, max] = length;
  // Padding aims for the minimum unless a nonzero maximum is smaller: bounds 5 to 3 pad to 3, and
  // a maximum of 0 sets no upper bound.
  return max != 0 && max < min ? max : min;
}

JsonValue two_decimal_float(double x) {
  // std::round takes halves away from zero; a product that overflows, such as 1e307 times 100,
  // rounds to infinity and the value becomes null.
  double rounded = std::round(x * 100.0) / 100.0;
  if (!std::isfinite(rounded)) return JsonValue::null();
  return JsonValue::real(rounded);
}

ValueRecipe::ValueRecipe(const schema::Field& field, const std::optional<NumericRange>& range,
                         const std::optional<LengthBounds>& length, const text::Pattern* pattern,
                         const DrawnColumn* candidates) {
  using Kind = schema::FieldType::Kind;
  // A non-empty parent column takes the place of the field's own type, so a foreign-key field
  // copies parent values; an empty column falls through to the type.
  if (candidates != nullptr && !candidates->empty()) {
    mode_ = Mode::Candidate;
    candidates_ = candidates;
    return;
  }
  switch (field.field_type.kind) {
    case Kind::String:
      mode_ = Mode::Text;
      rule_ = text_rule_for(field.name);
      // A tabled rule keeps a pointer to its table so draw_text copies texts instead of assembling
      // them.
      if (const CodeTexts& texts = code_texts(rule_); texts.tabled()) texts_ = &texts;
      pattern_ = pattern;
      length_ = length;
      // A padding length above kMaxPaddedLength marks the recipe as limited; the mode stays Text.
      if (length && padded_length(*length) > kMaxPaddedLength) limit_ = Limit::LengthTooLong;
      break;
    case Kind::Int: settle_int(range); break;
    case Kind::Float: settle_float(range); break;
    case Kind::Boolean: mode_ = Mode::Boolean; break;
    case Kind::DateTime: mode_ = Mode::DateTime; break;
    case Kind::Uuid: mode_ = Mode::Uuid; break;
    case Kind::Enum:
      enum_values_ = field.field_type.enum_values;
      // An enum with no values still gives a value, the text "unknown".
      mode_ = enum_values_.empty() ? Mode::EnumUnknown : Mode::Enum;
      break;
    case Kind::Json: mode_ = Mode::Json; break;
  }
  // Records the below64 bounds draw_code uses, so skip_codes can move the generator on in one
  // step; rules without a fixed list are skipped by drawing.
  if (mode_ == Mode::Text) {
    std::span<const uint64_t> bounds = text_code_bounds(rule_);
    code_bounds_.assign(bounds.begin(), bounds.end());
    fixed_code_draws_ = !bounds.empty();
  } else if (mode_ == Mode::Enum) {
    code_bounds_ = {enum_values_.size()};
    fixed_code_draws_ = true;
  } else if (mode_ == Mode::EnumUnknown) {
    // draw_code draws nothing for EnumUnknown, so an empty bound list skips exactly that.
    fixed_code_draws_ = true;  // draws nothing
  }
}

void ValueRecipe::settle_int(const std::optional<NumericRange>& range) {
  if (!range) {
    mode_ = Mode::Int;
    int_lo_ = 0;
    int_count_ = 1000001;
    return;
  }
  // Both ends are truncated toward zero and saturated; a reversed or NaN high end is replaced by
  // the low one.
  int_lo_ = truncate_to_i64(range->first);
  int64_t hi = truncate_to_i64(larger_ignoring_nan(range->second, range->first));
  // Reachable when the low end is NaN: a range of NaN to -5 gives low 0 and high -5.
  if (hi < int_lo_) limit_ = Limit::UnreachableRange;
  // Wraps to 0 exactly when every int64 is in the range.
  int_count_ = static_cast<uint64_t>(hi) - static_cast<uint64_t>(int_lo_) + 1;
  // IntAnyValue takes a raw draw64 as the value instead of a bounded draw.
  mode_ = int_count_ == 0 ? Mode::IntAnyValue : Mode::Int;
}

void ValueRecipe::settle_float(const std::optional<NumericRange>& range) {
  double lo = range ? range->first : 0.0;
  // As for Int, a reversed or NaN high end falls back to the low end.
  double hi = range ? larger_ignoring_nan(range->second, range->first) : 10000.0;
  float_lo_ = lo;
  // A span narrower than 2^-52 counts as one value: nothing is drawn and the value is lo.
  if (std::fabs(hi - lo) < 0x1p-52) {
    mode_ = Mode::FloatFixed;
    return;
  }
  mode_ = Mode::Float;
  // Dividing by the largest unit() lets the top unit value land on hi: 0 to 10000 gives a scale
  // just above 10000.
  double scale = (hi - lo) / kUnitTop;
  // A NaN low end, or a span that overflows to infinity, marks the range unreachable without
  // settling a scale.
  if (std::isnan(lo) || !std::isfinite(scale)) {
    limit_ = Limit::UnreachableRange;
    return;
  }
  // Division can round up; shrink until the largest unit() stays in range.
  while (lo + scale * kUnitTop > hi) scale = std::bit_cast<double>(std::bit_cast<uint64_t>(scale) - 1);
  float_scale_ = scale;
}

uint32_t ValueRecipe::text_codes() const {
  switch (mode_) {
    case Mode::Text: return text_code_count(rule_);
    // Capped so that an enum with more values than uint32 holds still reports a count that fits.
    case Mode::Enum: return static_cast<uint32_t>(std::min<size_t>(enum_values_.size(), UINT32_MAX));
    case Mode::EnumUnknown: return 1;
    default: return 0;
  }
}

uint32_t ValueRecipe::draw_code(SeededRng& rng) const {
  switch (mode_) {
    case Mode::Text: return draw_text_code(rng, rule_);
    // Enum codes are plain below64 indices into the values.
    case Mode::Enum: return static_cast<uint32_t>(rng.below64(enum_values_.size()));
    default: return 0;
  }
}

void ValueRecipe::skip_codes(SeededRng& rng, uint64_t count) const {
  // A fixed list lets the generator jump past count codes, as count calls of draw_code would;
  // other recipes draw each code and drop it.
  if (fixed_code_draws_) return rng.skip_below64(code_bounds_, count);
  for (uint64_t i = 0; i < count; ++i) draw_code(rng);
}

void ValueRecipe::text_of(uint32_t code, std::string& text) const {
  assert(code < text_codes());
  switch (mode_) {
    case Mode::Text: return text_of_code(rule_, code, text);
    case Mode::Enum: text.assign(enum_values_[code]); return;
    // "unknown" is the single text of an EnumUnknown recipe.
    default: text.assign("unknown"); return;
  }
}

namespace {

bool has_ascii_digit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Each rule's numbered texts are read once per process.
bool rule_texts_lack_digits(TextRule rule) {
  // Scans every numbered text of each rule on the first call; a rule with no codes counts as not
  // lacking digits, since none of its texts is known in advance.
  static const std::array<bool, kRuleCount> lack = [] {
    std::array<bool, kRuleCount> result{};
    std::string text;
    for (size_t r = 0; r < kRuleCount; ++r) {
      uint32_t codes = text_code_count(static_cast<TextRule>(r));
      bool none = codes > 0;
      // Stops at the first text that holds a digit.
      for (uint32_t code = 0; none && code < codes; ++code) {
        text_of_code(static_cast<TextRule>(r), code, text);
        none = !has_ascii_digit(text);
      }
      result[r] = none;
    }
    return result;
  }();
  return lack[static_cast<size_t>(rule)];
}

}  // namespace

std::array<uint64_t, 2> ValueRecipe::draw_uuid_text(SeededRng& rng, std::string& text) const {
  assert(draws_uuids());
  return draw_uuid(rng, text);
}

bool ValueRecipe::texts_lack_digits() const {
  // Only recipes whose texts come from a known finite set can answer; every other mode reports
  // false.
  switch (mode_) {
    case Mode::Text: return rule_texts_lack_digits(rule_);
    case Mode::Enum:
      return std::none_of(enum_values_.begin(), enum_values_.end(),
                          [](const std::string& v) { return has_ascii_digit(v); });
    case Mode::EnumUnknown: {
      std::string text;
      text_of(0, text);
      return !has_ascii_digit(text);
    }
    default: return false;
  }
}

bool ValueRecipe::matches_pattern(std::string_view text) const {
  // No pattern means every text matches.
  return pattern_ == nullptr || pattern_matches(*pattern_, text);
}

void ValueRecipe::replace_unmatched(SeededRng& rng, std::string& text) const {
  // The first fresh text is drawn unconditionally, then up to nine more while it fails, ten in
  // all; callers reach this only after a mismatch, so the pattern is set.
  draw_letters(rng, text);
  for (int fresh = 1; fresh < 10 && !pattern_matches(*pattern_, text); ++fresh)
    draw_letters(rng, text);
}

std::optional<std::pair<int64_t, uint64_t>> ValueRecipe::int_range() const {
  // Only Mode::Int reports a range; IntAnyValue, though an integer mode, gives nullopt.
  if (mode_ != Mode::Int) return std::nullopt;
  return std::pair{int_lo_, int_count_};
}

void ValueRecipe::fix_length(std::string& text) const {
  if (!length_) return;
  // Padding appends 'x' up to the padded length, then a nonzero maximum cuts: with bounds 5 to 8,
  // "ab" becomes "abxxx" and "abcdefghij" becomes "abcdefgh".
  uint64_t min = padded_length(*length_);
  uint64_t max = length_->second;
  if (text.size() < min) text.append(min - text.size(), 'x');
  if (max != 0 && text.size() > max) text.resize(max);
}

void ValueRecipe::draw_text(SeededRng& rng, std::string& text) const {
  switch (mode_) {
    // Date-times, uuids and enums return before the pattern and length steps below.
    case Mode::DateTime: return draw_date_time(rng, text);
    case Mode::Uuid: draw_uuid(rng, text); return;
    case Mode::Enum:
    case Mode::EnumUnknown: return text_of(draw_code(rng), text);
    default: break;
  }
  // generate_text, with the rule's table at hand.
  if (texts_ != nullptr) {
    // Draws the same code generate_text would, then copies its text from the table.
    text.assign(texts_->at(draw_text_code(rng, rule_)));
  } else {
    generate_text(rng, rule_, text);
  }
  // The pattern step runs first, so the length step applies to whichever text it kept.
  if (!matches_pattern(text)) replace_unmatched(rng, text);
  fix_length(text);
}

JsonValue ValueRecipe::draw(SeededRng& rng) const {
  switch (mode_) {
    case Mode::Candidate: return candidates_->draw(rng);
    case Mode::Text:
    case Mode::DateTime:
    case Mode::Uuid:
    case Mode::Enum:
    case Mode::EnumUnknown: {
      std::string text;
      draw_text(rng, text);
      return JsonValue::string(std::move(text));
    }
    case Mode::Int: return JsonValue::integer(draw_int(rng));
    case Mode::IntAnyValue: return JsonValue::integer(static_cast<int64_t>(rng.draw64()));
    // For example lo 0, unit 0.5 and a scale near 10000 give about 5000, then rounded to two
    // places.
    case Mode::Float: return two_decimal_float(float_lo_ + rng.unit() * float_scale_);
    case Mode::FloatFixed: return two_decimal_float(float_lo_);
    // The top bit of one draw decides: clear gives true.
    case Mode::Boolean: return JsonValue::boolean((rng.draw64() >> 63) == 0);
    case Mode::Json: return draw_json(rng);
  }
  // Reached only for a mode outside the enumeration.
  return JsonValue::null();
}

}  // namespace velloran::generator
