// The character sets a pattern's class escapes and names stand for. The
// Perl classes follow Unicode, the POSIX names stay ASCII, and \p names are
// the general categories and scripts of the matcher's syntax; the Unicode
// data comes from ICU. Every set is built once and kept for the process,
// never destroyed (base/no_destructor.h): a thread may still be matching
// while the process exits.
#pragma once

#include <string_view>

#include "pattern/char_set.h"

namespace velloran::text {

// \w: Alphabetic, marks, decimal digits, connector punctuation and the join
// controls. \d: decimal numbers. \s: White_Space. Each is closed under
// simple case folding, so a case-insensitive pattern means the same sets.
const CharSet& word_chars();
const CharSet& digit_chars();
const CharSet& space_chars();
// The set of the Perl class letter 'w', 'd' or 's'.
const CharSet& perl_class(char letter);

// The ASCII set of a POSIX class name ("alpha", "word", ...); nullptr for a
// name that is none.
const CharSet* posix_class(std::string_view name);

// The set of a \p name: "Any", a general category ("L", "Lu", ...; a one
// letter category is the union of its two-letter ones, so "C" leaves out
// unassigned code points) or a script ("Greek"). nullptr for a name that is
// none of these.
const CharSet* unicode_group(std::string_view name);

// The set with every code point that simple case folding makes equal to one
// of its members.
CharSet fold_closure(const CharSet& set);

// fold_closure() of one of the per-process sets above, made once and kept
// for the process.
const CharSet& folded(const CharSet& table);

}  // namespace velloran::text
