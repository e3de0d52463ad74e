#pragma once
// The few Unicode services the naming rules need, over ICU.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillframe::presets::unicode {

// Without Unicode White_Space at either end. Trimming stops at ill-formed UTF-8.
std::string_view trim(std::string_view text);

// True when the well-formed text holds a character that shows on its own: one that is not
// white space, not ignored in display (zero-width spaces and joiners, format controls,
// variation selectors, fillers), not the blank braille pattern and not a combining mark,
// which shows only on a base beside it.
bool shows_anything(std::string_view text);

// True when the well-formed text holds a character that hides or reorders the text around
// it: a zero-width space or no-break space, or a direction embedding, override or isolate.
// The joiners U+200C and U+200D stay allowed: some scripts and emoji sequences need them,
// and `plain` drops them elsewhere.
bool holds_hiding_control(std::string_view text);

// The form a name is checked, compared and stored in, so that names that look the same are
// one name: every space separator (general category Zs, of whatever width) and a blank
// braille cell becomes a space; a combining mark with no character before it to sit on is
// dropped, and so is every default-ignorable code point (Unicode's
// Default_Ignorable_Code_Point, the soft hyphen among them: no name is drawn broken over
// lines, so it never shows) except where a script or an emoji needs it: a zero-width joiner
// or non-joiner between two characters of a script whose letters it reshapes, or a
// zero-width joiner inside an emoji sequence; a variation selector after a character that
// takes one; tags inside an emoji tag sequence (the naming rules refuse zero-width spaces
// and direction controls before, `holds_hiding_control`). Then trimmed and in Normalization
// Form C. Ill-formed text comes back unchanged.
std::string plain(std::string_view text);

// The well-formed text in Normalization Form C, so that one name typed or stored with
// composed or decomposed accents is one text. Ill-formed text comes back unchanged.
std::string nfc(std::string_view text);

// The longest start of the text, at most `max_bytes` long, that ends between two whole
// characters as a reader sees them (grapheme clusters), or between two code points when no
// such end is found; the whole text when it fits.
std::string_view head(std::string_view text, std::size_t max_bytes);

// The byte offsets, after 0 and up to the text's end, at which the text may be cut without
// splitting what a reader sees as one character (grapheme clusters), or every code point's
// start when ICU can't say.
std::vector<std::size_t> grapheme_edges(std::string_view text);

// The byte offsets, after 0 and up to the text's end, at which a line may end (Unicode line
// breaking: after a space, between ideographs, never inside a word); the text's end alone
// when ICU can't say.
std::vector<std::size_t> line_breaks(std::string_view text);

// The form names are compared in: full Unicode lower case (root locale) of the text's
// `plain` form, so that names differing only in letter case, in how their accents are
// encoded or in characters that do not show compare equal. Ill-formed text is only
// lower-cased, its bad bytes unchanged.
std::string lower(std::string_view text);

}  // namespace quillframe::presets::unicode
