#include "unicode.h"

#include "quillframe/text_file.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>

namespace quillframe::presets::unicode {

std::string_view trim(std::string_view text) {
  const char* s = text.data();
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  std::int32_t end = length;
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c;
    U8_PREV(s, begin, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

namespace {

// Whether any code point of the well-formed text passes the test.
template <class Test>
bool any_of(std::string_view text, Test test) {
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
    if (c >= 0 && test(c)) return true;
  }
  return false;
}

// The start of the code point that holds byte `at` of the well-formed text (or `at` itself
// when a code point starts there).
std::size_t code_point_start(std::string_view text, std::size_t at) {
  auto i = static_cast<std::int32_t>(at);
  U8_SET_CP_START(reinterpret_cast<const std::uint8_t*>(text.data()), 0, i);
  return static_cast<std::size_t>(i);
}

// The last grapheme cluster boundary at or before byte `at`, a code point's start inside the
// text; 0 when there is none or ICU can't say.
std::size_t grapheme_edge(std::string_view text, std::size_t at) {
  UErrorCode error = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &error);
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), error));
  std::int32_t edge = 0;
  if (U_SUCCESS(error)) characters->setText(ut, error);
  if (U_SUCCESS(error)) {
    const auto offset = static_cast<std::int32_t>(at);
    edge = characters->isBoundary(offset) ? offset : characters->preceding(offset);
  }
  utext_close(ut);
  return U_SUCCESS(error) && edge > 0 ? static_cast<std::size_t>(edge) : 0;
}

constexpr UChar32 ZWNJ = 0x200C;
constexpr UChar32 ZWJ = 0x200D;
constexpr UChar32 CANCEL_TAG = 0xE007F;

bool is_joiner(UChar32 c) { return c == ZWNJ || c == ZWJ; }
bool is_tag(UChar32 c) { return c >= 0xE0020 && c < CANCEL_TAG; }
bool is_mark(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0; }

// A space to the eye: every space separator of whatever width, and blank braille, a symbol
// that draws nothing.
bool looks_like_space(UChar32 c) { return u_charType(c) == U_SPACE_SEPARATOR || c == 0x2800; }

// A character that shows on its own.
bool shows(UChar32 c) {
  return !u_isUWhiteSpace(c) && !looks_like_space(c) && !u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) &&
         !is_mark(c);
}

// Whether the script's letters change shape with a joiner beside them: a cursive script,
// whose letters join their neighbours (Arabic, Syriac, N'Ko, Mongolian...), or one whose
// virama makes conjuncts and half forms (Devanagari, Bengali, Sinhala...). Read from ICU's
// character data: a script joins when one of its letters joins on both sides or one of its
// characters is a virama.
bool script_joins(UScriptCode script) {
  static const std::bitset<USCRIPT_CODE_LIMIT> JOINING = [] {
    std::bitset<USCRIPT_CODE_LIMIT> scripts;
    UErrorCode error = U_ZERO_ERROR;
    const icu::UnicodeSet joiners(icu::UnicodeString(u"[[:Joining_Type=Dual_Joining:][:ccc=Virama:]]"), error);
    if (U_FAILURE(error)) return scripts;
    for (std::int32_t r = 0; r < joiners.getRangeCount(); ++r) {
      for (UChar32 c = joiners.getRangeStart(r); c <= joiners.getRangeEnd(r); ++c) {
        UErrorCode ignored = U_ZERO_ERROR;
        const UScriptCode own = uscript_getScript(c, &ignored);
        if (own >= 0 && own < USCRIPT_CODE_LIMIT) scripts.set(static_cast<std::size_t>(own));
      }
    }
    // Marks and signs shared by many scripts join none of them on their own.
    scripts.reset(USCRIPT_COMMON);
    scripts.reset(USCRIPT_INHERITED);
    return scripts;
  }();
  return script >= 0 && script < USCRIPT_CODE_LIMIT && JOINING.test(static_cast<std::size_t>(script));
}

// Whether a joiner between `before` and `after` changes what is drawn, so that a name needs
// it there: a zero-width joiner inside an emoji sequence, after an emoji, its skin tone or
// emoji style, before another emoji; either joiner between two characters of one script
// that joins (by their Script_Extensions, so an Arabic vowel mark counts as Arabic).
bool joiner_needed(UChar32 joiner, UChar32 before, UChar32 after) {
  if (joiner == ZWJ && u_hasBinaryProperty(after, UCHAR_EXTENDED_PICTOGRAPHIC) &&
      (u_hasBinaryProperty(before, UCHAR_EXTENDED_PICTOGRAPHIC) || u_hasBinaryProperty(before, UCHAR_EMOJI_MODIFIER) ||
       before == 0xFE0F)) {
    return true;
  }
  UScriptCode scripts[USCRIPT_CODE_LIMIT];
  UErrorCode error = U_ZERO_ERROR;
  const std::int32_t count = uscript_getScriptExtensions(before, scripts, USCRIPT_CODE_LIMIT, &error);
  if (U_FAILURE(error)) return false;
  return std::any_of(scripts, scripts + count,
                     [&](UScriptCode script) { return script_joins(script) && uscript_hasScript(after, script); });
}

// Whether `base` takes the variation selector `selector`: emoji their text or emoji style,
// Mongolian letters their free variation selectors, ideographs and the symbols and scripts
// with standardized variants the rest.
bool takes_variation(UChar32 base, UChar32 selector) {
  if (selector == 0xFE0E || selector == 0xFE0F) return u_hasBinaryProperty(base, UCHAR_EMOJI);
  UErrorCode error = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(base, &error);
  if (selector >= 0x180B && selector <= 0x180F) return script == USCRIPT_MONGOLIAN;
  return u_hasBinaryProperty(base, UCHAR_IDEOGRAPHIC) || u_charType(base) == U_MATH_SYMBOL ||
         script == USCRIPT_MYANMAR || script == USCRIPT_PHAGS_PA || script == USCRIPT_MANICHAEAN ||
         script == USCRIPT_EGYPTIAN_HIEROGLYPHS;
}

// The well-formed text read one code point at a time, with a look at the next.
class CodePoints {
 public:
  explicit CodePoints(std::string_view text) : text_(text) {}
  bool done() const { return at_ >= size(); }
  UChar32 next() {
    UChar32 c;
    U8_NEXT(text_.data(), at_, size(), c);
    return c;
  }
  // The next code point, or none at the end.
  std::optional<UChar32> peek() const {
    if (done()) return std::nullopt;
    std::int32_t i = at_;
    UChar32 c;
    U8_NEXT(text_.data(), i, size(), c);
    return c;
  }

 private:
  std::int32_t size() const { return static_cast<std::int32_t>(text_.size()); }
  std::string_view text_;
  std::int32_t at_ = 0;
};

void append(std::string& out, UChar32 c) {
  char bytes[U8_MAX_LENGTH];
  std::int32_t length = 0;
  // A code point read from well-formed text always fits.
  U8_APPEND_UNSAFE(bytes, length, c);
  out.append(bytes, static_cast<std::size_t>(length));
}

bool ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

bool shows_anything(std::string_view text) { return any_of(text, shows); }

bool holds_hiding_control(std::string_view text) {
  return any_of(text, [](UChar32 c) {
    return c == 0x200B || c == 0xFEFF || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
  });
}

std::string nfc(std::string_view text) {
  if (!is_utf8(text)) return std::string(text);
  UErrorCode error = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(error);
  const icu::StringPiece source(text.data(), static_cast<std::int32_t>(text.size()));
  if (U_FAILURE(error) || normalizer->isNormalizedUTF8(source, error) || U_FAILURE(error)) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  normalizer->normalizeUTF8(0, source, sink, nullptr, error);
  // Only an allocation failure stops ICU here.
  if (U_FAILURE(error)) return std::string(text);
  return out;
}

std::string plain(std::string_view text) {
  // Nothing to drop or map among ASCII characters, which NFC leaves as they are.
  if (ascii(text)) return std::string(trim(text));
  if (!is_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  CodePoints points(text);
  std::optional<UChar32> last;  // the code point kept last
  bool seen_any = false;        // a character other than a space was kept
  while (!points.done()) {
    const UChar32 c = points.next();
    bool keep = true;
    if (looks_like_space(c)) {
      out += ' ';
      last = ' ';
      continue;
    }
    if (is_mark(c) && !seen_any) {
      keep = false;
    } else if (is_tag(c)) {
      // A run of tags stays whole when it follows an emoji and the cancel tag ends it.
      std::string run;
      append(run, c);
      while (points.peek() && is_tag(*points.peek())) append(run, points.next());
      if (last && u_hasBinaryProperty(*last, UCHAR_EMOJI) && points.peek() == CANCEL_TAG) {
        append(run, points.next());
        out += run;
        last = CANCEL_TAG;
      }
      continue;
    } else if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) {
      if (is_joiner(c)) {
        const auto after = points.peek();
        keep = last && after && joiner_needed(c, *last, *after);
      } else if (u_hasBinaryProperty(c, UCHAR_VARIATION_SELECTOR)) {
        keep = last && takes_variation(*last, c);
      } else {
        keep = false;
      }
    }
    if (!keep) continue;
    append(out, c);
    last = c;
    seen_any = seen_any || !u_isUWhiteSpace(c);
  }
  // Dropping a grapheme joiner can leave marks out of their canonical order.
  return nfc(trim(out));
}

std::string_view head(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  const std::size_t at = code_point_start(text, max_bytes);
  const std::size_t edge = grapheme_edge(text, at);
  // One cluster longer than the room: cut between its code points instead.
  return text.substr(0, edge > 0 ? edge : at);
}

namespace {

// Every boundary that an iterator from `make` finds in the text after 0, the text's end last; none
// when ICU fails.
std::vector<std::size_t> boundaries(std::string_view text,
                                    icu::BreakIterator* (*make)(const icu::Locale&, UErrorCode&)) {
  std::vector<std::size_t> edges;
  UErrorCode error = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &error);
  std::unique_ptr<icu::BreakIterator> iterator(make(icu::Locale::getRoot(), error));
  if (U_SUCCESS(error)) iterator->setText(ut, error);
  if (U_SUCCESS(error)) {
    for (std::int32_t at = iterator->next(); at != icu::BreakIterator::DONE; at = iterator->next()) {
      edges.push_back(static_cast<std::size_t>(at));
    }
  }
  utext_close(ut);
  if (U_FAILURE(error)) edges.clear();
  return edges;
}

}  // namespace

std::vector<std::size_t> grapheme_edges(std::string_view text) {
  auto edges = boundaries(text, &icu::BreakIterator::createCharacterInstance);
  if (!edges.empty() || text.empty()) return edges;
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    U8_FWD_1(text.data(), i, length);
    edges.push_back(static_cast<std::size_t>(i));
  }
  return edges;
}

std::vector<std::size_t> line_breaks(std::string_view text) {
  auto breaks = boundaries(text, &icu::BreakIterator::createLineInstance);
  if (breaks.empty() && !text.empty()) breaks.push_back(text.size());
  return breaks;
}

namespace {

// Full lower case of the text as it is; ill-formed bytes pass through unchanged.
std::string lower_as_is(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode error = U_ZERO_ERROR;
  const icu::StringPiece source(text.data(), static_cast<std::int32_t>(text.size()));
  icu::CaseMap::utf8ToLower("", 0, source, sink, nullptr, error);
  // Only an allocation failure stops ICU here; fall back to the text as it is.
  if (U_FAILURE(error)) return std::string(text);
  return out;
}

}  // namespace

std::string lower(std::string_view text) {
  // Lower case can leave a text out of NFC (rarely), so it is normalised again after.
  return nfc(lower_as_is(plain(text)));
}

}  // namespace quillframe::presets::unicode
