#pragma once
// One TrueType typeface: glyph indices, pair kerning, line metrics and glyph coverage.
//
// The face is parsed once (collection index 0, load size 40 px per em). Kerning comes
// from the typeface's positioning tables (a `kern` table alone would miss it) and is
// cached per pair. Editor thread only: lookups fill caches inside the face.
// Construction allocates; so do first lookups of a pair and rasterisation.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quillframe-core/result.h"

namespace quillframe_text {

inline constexpr float LOAD_SIZE = 40.0f;

struct LineMetrics {
  float ascent = 0.0f;   // above the baseline, positive
  float descent = 0.0f;  // below the baseline, negative
};

// A glyph rasterised at a pixel size.
struct GlyphBitmap {
  std::int32_t xmin = 0;  // left column relative to the pen
  std::int32_t ymin = 0;  // bottom row relative to the baseline, counted upward
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float advance = 0.0f;               // device pixels, the font's metric scaled, unrounded
  std::vector<std::uint8_t> coverage;  // width x height, row-major, 0 none .. 255 full
};

class Face {
 public:
  // Copies the bytes. Bytes that do not parse are a build fault: throws
  // std::runtime_error "embedded font {id} won't parse: {reason}".
  Face(std::span<const std::uint8_t> font, std::uint32_t id);
  // A font file of the system, face `index` of it, read in place. A file that does not
  // open or parse is the message why.
  static quillframe_core::Result<Face> open(const std::string& path, std::uint32_t index,
                                            std::uint32_t id);
  ~Face();
  Face(Face&&) noexcept;
  Face& operator=(Face&&) noexcept;
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  std::uint32_t id() const { return id_; }

  // The typeface's horizontal line metrics scaled to `size` px; without them
  // (0.8 size, -0.2 size).
  LineMetrics line_metrics(float size) const;

  // 0 (the missing glyph) when the typeface has none.
  std::uint32_t glyph_index(char32_t c) const;

  // The pen adjustment between two characters at the load size, in pixels; 0 when the
  // typeface has no kerning for the pair.
  float kerning(char32_t left, char32_t right) const;

  // The glyph rasterised unhinted at exactly `px` pixels per em. An unusable size or a
  // glyph that fails to render gives an empty bitmap (the advance still counts).
  GlyphBitmap rasterise(std::uint32_t glyph, float px) const;

  struct Impl;  // the parser's state, opaque outside the source

 private:
  explicit Face(std::uint32_t id);
  std::unique_ptr<Impl> impl_;
  std::uint32_t id_ = 0;
};

}  // namespace quillframe_text
