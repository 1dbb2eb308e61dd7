// Unicode helpers shared by the vocabularies, the generator's name rules and
// the numeric range reader. Texts are UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace velloran::text {

// Full Unicode lower-case mapping with the root locale: one character may
// become several (U+0130 gives "i" and U+0307), and a capital sigma that
// ends a word becomes a final sigma. Nothing is trimmed or normalised.
std::string to_lower(std::string_view utf8);

// The text without the characters of the Unicode White_Space property at
// either end.
std::string_view trim_white_space(std::string_view utf8);

// Whether `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace velloran::text
