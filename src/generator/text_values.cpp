/*
 * Picks the kind of text a String field gets from its name (TextRule) and makes texts of each kind
 * from fixed vocabularies. Most rules number their texts as mixed-radix codes: draw_text_code
 * takes the random draws and returns a code, and text_of_code turns a code into text, copied from
 * a per-process CodeTexts table or assembled on the stack. generate_text chains the two and builds
 * Phone and Address texts directly, since those have no codes. fit_length and replace_unmatched
 * then adjust a drawn text for a Length or a Pattern.
 */
#include "generator/text_values.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "base/no_destructor.h"
#include "generator/row_constants.h"
#include "pattern/pattern.h"
#include "text/unicode.h"

namespace velloran::generator {

namespace {

// Every text of the name rules is short and of bounded length, so it is
// assembled on the stack and becomes a string once.
class TextBuffer {
 public:
  // Writes are not checked against this; the static_asserts below keep the longest text of each
  // rule within it.
  static constexpr size_t kCapacity = 64;

  void add(std::string_view s) {
    // No bounds check: the caller's text must fit in what remains of kCapacity.
    std::memcpy(data_ + size_, s.data(), s.size());
    size_ += s.size();
  }
  void add(char c) { data_[size_++] = c; }
  // ASCII-only lower-casing; any other byte passes through unchanged, so "James" becomes "james".
  void add_lower(std::string_view s) {
    for (char c : s) add(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  // Decimal, zero-padded on the left to at least `width` digits.
  void add_number(uint64_t value, int width) {
    char digits[20];
    int n = 0;
    // A do-while, so a value of 0 still gives the digit "0". Digits come out least significant
    // first and are written back reversed: add_number(42, 5) stores "24", adds three '0's, then
    // "42", giving "00042". Twenty slots hold any uint64_t.
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    for (int i = n; i < width; ++i) add('0');
    while (n > 0) add(digits[--n]);
  }
  std::string_view view() const { return std::string_view(data_, size_); }

 private:
  char data_[kCapacity];
  size_t size_ = 0;
};

// The length of the longest entry, or 0 for an empty list; constexpr so the asserts below can use
// it.
constexpr size_t longest(std::span<const std::string_view> items) {
  size_t n = 0;
  for (std::string_view s : items) n = s.size() > n ? s.size() : n;
  return n;
}
// The longest text of each rule fits the buffer.
static_assert(longest(kFirstNames) + 1 + longest(kLastNames) + 1 + longest(kDomains) <=
              TextBuffer::kCapacity);
// Mirrors generate_text's Address layout: number, ' ', word, " St, " (5 bytes), city.
static_assert(4 + 1 + longest(kWords) + 5 + longest(kCities) <= TextBuffer::kCapacity);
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
// An Email code is (first * kLastCount + last) * kDomainCount + domain, so with 20, 20 and 5
// entries there are 2000 codes; FullName likewise has 20 * 20 = 400.
constexpr uint32_t kEmailCodes = kFirstCount * kLastCount * kDomainCount;
constexpr uint32_t kFullNameCodes = kFirstCount * kLastCount;
// The numbers of n-word Words texts follow those of all shorter ones.

constexpr uint32_t power(uint32_t base, uint32_t exponent) {
  uint32_t p = 1;
  for (uint32_t i = 0; i < exponent; ++i) p *= base;
  return p;
}
// By word count (1 to kMaxWords + 1): how many Words texts are shorter.
constexpr std::array<uint32_t, kMaxWords + 2> kWordsOffset = [] {
  // Entries 0 and 1 stay 0; each later entry adds the count of texts one word shorter. With 20
  // words, offsets[2] = 20 and offsets[3] = 20 + 400 = 420, so two-word texts take codes 20 to
  // 419.
  std::array<uint32_t, kMaxWords + 2> offsets{};
  for (uint32_t count = 2; count <= kMaxWords + 1; ++count)
    offsets[count] = offsets[count - 1] + power(kWordCount, count - 1);
  return offsets;
}();
// The count of all Words texts of 1 to kMaxWords words.
constexpr uint32_t kWordsCodes = kWordsOffset[kMaxWords + 1];

constexpr size_t kRuleCount = static_cast<size_t>(TextRule::Words) + 1;

// How the text of a code is put together; text_of_code mostly reads it
// from CodeTexts instead.
void assemble_text_of_code(TextRule rule, uint32_t code, std::string& text) {
  TextBuffer out;
  switch (rule) {
    case TextRule::Email:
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
    // The code as five zero-padded digits, e.g. 42 gives "00042".
    case TextRule::Postal: out.add_number(code, 5); break;
    case TextRule::Words: {
      // Finds the word count whose offset range holds the code. With 20 words and kMaxWords of at
      // least 2, code 25 is at least offsets[2] = 20 but below offsets[3] = 420, so it has 2
      // words, digits 5 and scale 20. That gives words 0 and 5, "alpha-foxtrot".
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
    // These rules have zero codes, so neither CodeTexts nor text_of_code asks for them; the text
    // comes out empty.
    case TextRule::Phone:
    case TextRule::Address: break;
  }
  text.assign(out.view());
}

// A fresh text for the Pattern retries.
void draw_letters(SeededRng& rng, std::string& text) {
  // Draws the length first, then one below8 per letter, so the draws depend on the length drawn.
  uint32_t length = kFreshTextMinLength + rng.below32(kFreshTextLengths);
  text.assign(length, 'a');
  for (char& c : text) c = static_cast<char>('a' + rng.below8(26));
}

}  // namespace

// The non-empty precondition is checked only by assert.
std::string_view pick(SeededRng& rng, std::span<const std::string_view> items) {
  assert(!items.empty());
  return items[rng.below64(items.size())];
}

TextRule text_rule_for(std::string_view field_name) {
  // Checks run in enum order, and the first match wins. "home_address_city" gives City, because
  // "city" is tested before "address"; "first_name" gives FirstName before the "_name" suffix
  // test; "username" matches nothing and gives Words.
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
  return TextRule::Words;
}

std::string generate_text(SeededRng& rng, TextRule rule) {
  std::string text;
  generate_text(rng, rule, text);
  return text;
}

// These are the products of the vocabulary sizes used by the code packing; 0 marks a rule without
// codes, and callers test for it.
uint32_t text_code_count(TextRule rule) {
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
  return 0;
}

// Lists the arguments of draw_text_code's below64 calls in the order it makes them. Postal draws
// with below32 and Words draws a variable number of words, so both get an empty span.
std::span<const uint64_t> text_code_bounds(TextRule rule) {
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
  auto index = [&rng](size_t n) { return static_cast<uint32_t>(rng.below64(n)); };
  switch (rule) {
    case TextRule::Email: {
      uint32_t first = index(kFirstNames.size());
      uint32_t last = index(kLastNames.size());
      // Draw order is first, last, domain, packed most significant first. Draws 12, 6 and 4 give
      // (12 * 20 + 6) * 5 + 4 = 1234, which assemble_text_of_code turns back into the same three
      // indices.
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
    case TextRule::Postal: return rng.below32(kPostalCodes);
    case TextRule::Words: {
      // The word count is drawn before the words. Drawing count 2, then 0 and 5, gives 0 * 20 + 5
      // = 5, plus offsets[2] = 20, for code 25.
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

// Rules with zero codes or more than kMaxTabled codes keep ends_ empty, so tabled() is false.
// Otherwise the texts are joined in code order, and ends_[c] is the end offset of code c.
CodeTexts::CodeTexts(TextRule rule) {
  uint32_t codes = text_code_count(rule);
  if (codes > kMaxTabled) return;
  ends_.reserve(codes);
  std::string text;
  for (uint32_t code = 0; code < codes; ++code) {
    assemble_text_of_code(rule, code, text);
    bytes_ += text;
    ends_.push_back(static_cast<uint32_t>(bytes_.size()));
  }
}

const CodeTexts& code_texts(TextRule rule) {
  // Every rule's table is built together on the first call, under the language's one-time
  // initialization of function statics.
  static const NoDestructor<std::array<CodeTexts, kRuleCount>> tables([] {
    std::array<CodeTexts, kRuleCount> made;
    for (size_t r = 0; r < kRuleCount; ++r) made[r] = CodeTexts(static_cast<TextRule>(r));
    return made;
  }());
  return (*tables)[static_cast<size_t>(rule)];
}

void text_of_code(TextRule rule, uint32_t code, std::string& text) {
  // The code's range is checked only by assert; at() does no check.
  assert(code < text_code_count(rule));
  const CodeTexts& table = code_texts(rule);
  if (table.tabled()) {
    text.assign(table.at(code));
  } else {
    assemble_text_of_code(rule, code, text);
  }
}

void generate_text(SeededRng& rng, TextRule rule, std::string& text) {
  // A numbered rule takes exactly draw_text_code's draws, so generate_text and draw_text_code use
  // the same random sequence.
  if (text_code_count(rule) > 0) return text_of_code(rule, draw_text_code(rng, rule), text);
  TextBuffer out;
  // Phone is "+1-", two 3-digit groups and a 4-digit line. Address is an unpadded house number, a
  // word, " St, " and a city.
  if (rule == TextRule::Phone) {
    out.add("+1-");
    out.add_number(kPhoneGroupLow + rng.below32(kPhoneGroupValues), 3);
    out.add('-');
    out.add_number(kPhoneGroupLow + rng.below32(kPhoneGroupValues), 3);
    out.add('-');
    out.add_number(rng.below32(kPhoneLineValues), 4);
  } else {
    out.add_number(kHouseNumberLow + rng.below32(kHouseNumberValues), 1);
    out.add(' ');
    out.add(pick(rng, kWords));
    out.add(" St, ");
    out.add(pick(rng, kCities));
  }
  text.assign(out.view());
}

bool has_ascii_digit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool texts_lack_digits(TextRule rule) {
  // Built once, by building every text of every numbered rule (which also builds the code_texts
  // tables) and stopping at the first digit. Rules with no codes get false, and Postal's first
  // code, "00000", gives false at once.
  static const std::array<bool, kRuleCount> lack = [] {
    std::array<bool, kRuleCount> result{};
    std::string text;
    for (size_t r = 0; r < kRuleCount; ++r) {
      uint32_t codes = text_code_count(static_cast<TextRule>(r));
      bool none = codes > 0;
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

uint64_t padded_length(const LengthBounds& length) {
  // (10, 4) gives 4; (10, 0) gives 10; (3, 8) gives 3.
  auto [min, max] = length;
  return max != 0 && max < min ? max : min;
}

void fit_length(const LengthBounds& length, std::string& text) {
  uint64_t min = padded_length(length);
  uint64_t max = length.second;
  // Pads with 'x' and then cuts: "ab" with (5, 0) becomes "abxxx", and "abcdef" with (0, 4)
  // becomes "abcd".
  if (text.size() < min) text.append(min - text.size(), 'x');
  if (max != 0 && text.size() > max) text.resize(max);
}

void replace_unmatched(SeededRng& rng, const text::Pattern& pattern, std::string& text) {
  // The incoming text is always replaced, even before any match test. The loop stops at the first
  // match or after kPatternFreshTexts texts, and the last one stays even if it fails.
  draw_letters(rng, text);
  for (int fresh = 1; fresh < kPatternFreshTexts && !pattern.matches(text); ++fresh)
    draw_letters(rng, text);
}

}  // namespace velloran::generator
