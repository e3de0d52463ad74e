#include "unicode.h"

#include "quillframe/text_file.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>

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

}  // namespace

bool holds_line_break(std::string_view text) {
  return any_of(text, [](UChar32 c) {
    const auto type = u_charType(c);
    return type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
  });
}

bool shows_anything(std::string_view text) {
  // Blank braille is a symbol to Unicode, yet draws nothing.
  constexpr UChar32 BRAILLE_BLANK = 0x2800;
  return any_of(text, [](UChar32 c) {
    return c != BRAILLE_BLANK && !u_isUWhiteSpace(c) && !u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) &&
           (U_GET_GC_MASK(c) & U_GC_M_MASK) == 0;
  });
}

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

std::string_view head(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  const std::size_t at = code_point_start(text, max_bytes);
  const std::size_t edge = grapheme_edge(text, at);
  // One cluster longer than the room: cut between its code points instead.
  return text.substr(0, edge > 0 ? edge : at);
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
  return nfc(lower_as_is(nfc(text)));
}

}  // namespace quillframe::presets::unicode
