/*
 * Turns a font held in memory or a file on disk into measurements and grayscale glyph bitmaps,
 * with FreeType for outlines and advances and HarfBuzz for pair kerning. Both ways in open the
 * FreeType face first and then go through set_up, which reads the em size and line metrics and
 * builds the HarfBuzz font and buffer that kerning needs. Characters become glyph indices, and
 * rasterise takes those indices. Queries are const yet work through shared FreeType and HarfBuzz
 * state, so two threads must not use one face at once.
 */
#include "quillframe-text/face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H
#include <hb.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace quillframe_text {

namespace {

std::string ft_message(FT_Error error) {
  const char* text = FT_Error_String(error);  // null when FreeType was built without them
  return text ? std::string(text) : "FreeType error " + std::to_string(error);
}

}  // namespace

struct Face::Impl {
  std::vector<std::uint8_t> bytes;  // FreeType and HarfBuzz read from here for the face's life
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  hb_font_t* hb = nullptr;
  float units_per_em = 1000.0f;
  std::optional<LineMetrics> metrics_at_load;
  std::unordered_map<std::uint64_t, float> kerning;  // (left << 32 | right) -> px at load size
  hb_buffer_t* buffer = nullptr;

  // Runs for half-built faces too, hence the null checks. A FreeType face must go before its
  // library, and bytes outlives both because members are destroyed after this body.
  ~Impl() {
    if (buffer) hb_buffer_destroy(buffer);
    if (hb) hb_font_destroy(hb);
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

namespace {

// FreeType and HarfBuzz over the face FreeType opened; why not, or empty.
std::string set_up(Face::Impl& f, hb_blob_t* blob, unsigned index);

}  // namespace

Face::Face(std::uint32_t id) : impl_(std::make_unique<Impl>()), id_(id) {}

// Throws on failure. The delegated constructor has finished by then, so the destructor still runs
// and Impl frees whatever was opened.
Face::Face(std::span<const std::uint8_t> font, std::uint32_t id) : Face(id) {
  Impl& f = *impl_;
  f.bytes.assign(font.begin(), font.end());
  const auto refuse = [&](const std::string& why) {
    throw std::runtime_error("embedded font " + std::to_string(id) + " won't parse: " + why);
  };
  if (const FT_Error e = FT_Init_FreeType(&f.library)) refuse(ft_message(e));
  if (const FT_Error e = FT_New_Memory_Face(f.library, f.bytes.data(),
                                            static_cast<FT_Long>(f.bytes.size()), 0, &f.face)) {
    refuse(ft_message(e));
  }
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(f.bytes.data()),
                                   static_cast<unsigned>(f.bytes.size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr);
  if (const std::string why = set_up(f, blob, 0); !why.empty()) refuse(why);
}

quillframe_core::Result<Face> Face::open(const std::string& path, std::uint32_t index,
                                         std::uint32_t id) {
  Face made(id);
  Impl& f = *made.impl_;
  const auto refuse = [&](const std::string& why) {
    return quillframe_core::fail("font " + path + " won't open: " + why);
  };
  if (const FT_Error e = FT_Init_FreeType(&f.library)) return refuse(ft_message(e));
  if (const FT_Error e = FT_New_Face(f.library, path.c_str(), static_cast<FT_Long>(index), &f.face)) {
    return refuse(ft_message(e));
  }
  if (const std::string why = set_up(f, hb_blob_create_from_file(path.c_str()), index); !why.empty()) {
    return refuse(why);
  }
  return made;
}

namespace {

// Takes over the caller's reference to blob and drops it on both paths.
std::string set_up(Face::Impl& f, hb_blob_t* blob, unsigned index) {
  // A zero em size would put a zero divisor into the scaling below and in kerning and rasterise.
  if (!FT_IS_SCALABLE(f.face) || f.face->units_per_EM == 0) {
    hb_blob_destroy(blob);
    return "not a scalable typeface";
  }
  f.units_per_em = static_cast<float>(f.face->units_per_EM);

  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(f.face, FT_SFNT_HHEA));
  // Ascender and descender both zero count as absent. Otherwise they are scaled to LOAD_SIZE: 1070
  // units at 1000 per em become 42.8 at 40 px.
  if (hhea && (hhea->Ascender != 0 || hhea->Descender != 0)) {
    f.metrics_at_load = LineMetrics{hhea->Ascender * LOAD_SIZE / f.units_per_em,
                                    hhea->Descender * LOAD_SIZE / f.units_per_em};
  }

  // HarfBuzz objects are reference counted: the face keeps the blob and the font keeps the face,
  // so the local references can be dropped at once.
  hb_face_t* hb_face = hb_face_create(blob, index);
  hb_blob_destroy(blob);
  f.hb = hb_font_create(hb_face);
  hb_face_destroy(hb_face);
  // Positions in font units: kerning is scaled by the caller, never rounded here.
  const int upem = static_cast<int>(f.face->units_per_EM);
  hb_font_set_scale(f.hb, upem, upem);
  f.buffer = hb_buffer_create();
  return {};
}

}  // namespace

Face::~Face() = default;
// Moving hands over the Impl pointer, so the bytes the libraries point into stay put; a moved-from
// face has no Impl and must not be queried.
Face::Face(Face&&) noexcept = default;
Face& Face::operator=(Face&&) noexcept = default;

LineMetrics Face::line_metrics(float size) const {
  if (!impl_->metrics_at_load) return {0.8f * size, -0.2f * size};
  return {impl_->metrics_at_load->ascent * (size / LOAD_SIZE),
          impl_->metrics_at_load->descent * (size / LOAD_SIZE)};
}

std::uint32_t Face::glyph_index(char32_t c) const {
  return FT_Get_Char_Index(impl_->face, static_cast<FT_ULong>(c));
}

float Face::kerning(char32_t left, char32_t right) const {
  Impl& f = *impl_;
  const std::uint32_t gl = glyph_index(left), gr = glyph_index(right);
  const std::uint64_t key = (std::uint64_t{gl} << 32) | gr;
  if (const auto it = f.kerning.find(key); it != f.kerning.end()) return it->second;

  // Shape the pair with substitutions that could merge or swap glyphs turned off; the
  // first glyph's advance beyond its own metric is the pair's kerning.
  static const hb_feature_t FEATURES[] = {
      {HB_TAG('k', 'e', 'r', 'n'), 1, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
      {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
      {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
      {HB_TAG('c', 'a', 'l', 't'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
      {HB_TAG('d', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
  };
  hb_buffer_t* buf = f.buffer;
  hb_buffer_clear_contents(buf);
  const std::uint32_t pair[2] = {static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(right)};
  hb_buffer_add_utf32(buf, pair, 2, 0, 2);
  // Set before guessing, which fills in only what is unset. A right-to-left script would otherwise
  // be laid out reversed, and info[0] would not be the left glyph.
  hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
  hb_buffer_guess_segment_properties(buf);
  hb_shape(f.hb, buf, FEATURES, std::size(FEATURES));

  float px = 0.0f;
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, nullptr);
  // If shaping still merged or replaced a glyph, the advances no longer describe this pair and the
  // kerning stays 0.
  if (count == 2 && info[0].codepoint == gl && info[1].codepoint == gr) {
    const hb_position_t nominal = hb_font_get_glyph_h_advance(f.hb, gl);
    // An advance 100 units short at 1000 per em gives -100 x 40 / 1000 = -4 px at a LOAD_SIZE of
    // 40.
    px = static_cast<float>(pos[0].x_advance - nominal) * LOAD_SIZE / f.units_per_em;
  }
  f.kerning.emplace(key, px);
  return px;
}

GlyphBitmap Face::rasterise(std::uint32_t glyph, float px) const {
  Impl& f = *impl_;
  GlyphBitmap out;
  FT_Fixed units = 0;
  // Taken in font units and scaled in float, so it is neither rounded nor lost when there is no
  // ink: 690 units at 40 px give 27.6.
  if (FT_Get_Advance(f.face, glyph, FT_LOAD_NO_SCALE, &units) == 0 && std::isfinite(px)) {
    out.advance = static_cast<float>(units) * px / f.units_per_em;
  }
  if (!(px > 0.0f) || !std::isfinite(px)) return out;
  // 26.6 fixed point: quarter-pixel sizes are exact.
  const auto size = static_cast<FT_F26Dot6>(std::lround(px * 64.0f));
  // At 72 dpi a point is a pixel, so size is pixels per em; the zero width follows the height.
  if (FT_Set_Char_Size(f.face, 0, size, 72, 72) != 0) return out;
  if (FT_Load_Glyph(f.face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER) != 0) {
    return out;
  }
  const FT_GlyphSlot slot = f.face->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.width == 0 || bm.rows == 0) return out;
  out.xmin = slot->bitmap_left;
  out.ymin = slot->bitmap_top - static_cast<std::int32_t>(bm.rows);
  out.width = bm.width;
  out.height = bm.rows;
  out.coverage.resize(std::size_t{bm.width} * bm.rows);
  for (unsigned row = 0; row < bm.rows; ++row) {
    // A negative pitch stores rows bottom-up.
    const std::ptrdiff_t pitch = bm.pitch;
    const unsigned src_row = pitch >= 0 ? row : bm.rows - 1 - row;
    const std::uint8_t* src = bm.buffer + static_cast<std::ptrdiff_t>(src_row) * std::abs(pitch);
    // Rows are packed to width bytes, since the source pitch may include padding.
    std::copy(src, src + bm.width, out.coverage.begin() + std::ptrdiff_t(row) * bm.width);
  }
  return out;
}

}  // namespace quillframe_text
