/*
 * Finds a system font for a character and opens it, and builds the hollow box used when none
 * serves. A finder maps a character to a font file; Fallback asks it once per character, opens the
 * file through Face::open, and keeps both the answer and the face. The fontconfig listing is made
 * on the first search and shared by copies of the finder.
 */
#include "quillframe-text/fallback.h"

#include <fontconfig/fontconfig.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "quillframe-core/num.h"

namespace quillframe_text {

namespace {

// Fallback faces' ids: apart from any embedded face's.
constexpr std::uint32_t FALLBACK_IDS = 0x80000000u;

struct Candidate {
  FcCharSet* chars = nullptr;  // owned by the sorted set
  FontFile file;
};

// The system's fonts in order of preference, listed on first use.
class SystemFonts {
 public:
  // Candidates borrow their character sets from sorted_, so the set has to live as long as
  // searches do.
  ~SystemFonts() {
    if (sorted_) FcFontSetDestroy(sorted_);
    if (config_) FcConfigDestroy(config_);
  }

  std::optional<FontFile> find(char32_t c) {
    if (!listed_) list();
    for (const Candidate& candidate : candidates_) {
      if (FcCharSetHasChar(candidate.chars, static_cast<FcChar32>(c))) return candidate.file;
    }
    return std::nullopt;
  }

 private:
  void list() {
    // Set first, so a failed listing is not tried again and later searches find nothing.
    listed_ = true;
    config_ = FcInitLoadConfigAndFonts();
    if (!config_) return;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_MEDIUM);
    FcConfigSubstitute(config_, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // FcFalse keeps fonts that add no characters to those before them. Trimming here could drop an
    // outline font because a colour font ahead of it, later rejected by usable, covers the same
    // characters.
    sorted_ = FcFontSort(config_, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (!sorted_) return;
    for (int i = 0; i < sorted_->nfont; ++i) {
      if (auto candidate = usable(sorted_->fonts[i])) candidates_.push_back(std::move(*candidate));
    }
  }

  // Outline faces in a format the rasteriser reads, without colour glyphs.
  static std::optional<Candidate> usable(FcPattern* font) {
    FcBool outline = FcFalse, color = FcFalse;
    FcChar8* format = nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    Candidate candidate;
    if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline) return std::nullopt;
    // A missing colour property passes, while a missing outline property is refused above.
    if (FcPatternGetBool(font, FC_COLOR, 0, &color) == FcResultMatch && color) return std::nullopt;
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) return std::nullopt;
    const std::string_view kind(reinterpret_cast<const char*>(format));
    if (kind != "TrueType" && kind != "CFF") return std::nullopt;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &candidate.chars) != FcResultMatch) return std::nullopt;
    if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch || index < 0) index = 0;
    candidate.file = {reinterpret_cast<const char*>(file), static_cast<std::uint32_t>(index)};
    return candidate;
  }

  bool listed_ = false;
  FcConfig* config_ = nullptr;
  FcFontSet* sorted_ = nullptr;
  std::vector<Candidate> candidates_;
};

}  // namespace

FontFinder system_fonts() {
  auto fonts = std::make_shared<SystemFonts>();
  return [fonts](char32_t c) { return fonts->find(c); };
}

bool ignorable(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) != 0;
}

GlyphBitmap missing_box(float px) {
  GlyphBitmap box;
  if (!(px > 0.0f) || !std::isfinite(px)) return box;
  using quillframe_core::round_to;
  // At 20 px: bearing 2, stroke 1, 10 by 14 pixels, advance 10 + 2 x 2 = 14. The minimum of three
  // strokes leaves a hole even at tiny sizes, such as 3 by 3 at 1 px.
  const auto bearing = std::max(1, round_to<int>(0.08f * px));
  const auto stroke = std::max(1, round_to<int>(px / 14.0f));
  box.width = static_cast<std::uint32_t>(std::max(3 * stroke, round_to<int>(0.5f * px)));
  box.height = static_cast<std::uint32_t>(std::max(3 * stroke, round_to<int>(0.7f * px)));
  box.xmin = bearing;
  box.ymin = 0;
  box.advance = static_cast<float>(box.width) + 2.0f * static_cast<float>(bearing);
  box.coverage.assign(std::size_t{box.width} * box.height, 0);
  const auto w = static_cast<int>(box.width), h = static_cast<int>(box.height);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool edge = x < stroke || x >= w - stroke || y < stroke || y >= h - stroke;
      if (edge) box.coverage[static_cast<std::size_t>(y * w + x)] = 255;
    }
  }
  return box;
}

Fallback::Fallback(FontFinder finder) : finder_(std::move(finder)) {}

const Face* Fallback::face_for(char32_t c) {
  // A null answer is remembered too, so the finder is not asked again.
  if (const auto it = found_.find(c); it != found_.end()) return it->second;
  const Face* face = nullptr;
  if (const auto file = finder_ ? finder_(c) : std::nullopt) {
    // The entry starts out null and stays so if opening fails, so the file is not tried twice.
    auto [at, fresh] = faces_.try_emplace({file->path, file->index});
    if (fresh) {
      // The map's size already counts the new entry, so the first id is 0x80000001 and each opened
      // file gets its own.
      auto opened = Face::open(file->path, file->index,
                               FALLBACK_IDS + static_cast<std::uint32_t>(faces_.size()));
      // Held by pointer, so addresses in found_ survive map growth and a move of the Fallback.
      if (opened) at->second = std::make_unique<Face>(std::move(*opened));
    }
    // fontconfig's list of a font's characters may promise more than its cmap holds.
    if (at->second && at->second->glyph_index(c) != 0) face = at->second.get();
  }
  found_.emplace(c, face);
  return face;
}

}  // namespace quillframe_text
