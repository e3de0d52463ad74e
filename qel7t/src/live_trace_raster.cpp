#include "qel7t/live/trace_raster.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "quillframe-core/num.h"
#include "live_trace_kernels.h"
#include "tarsen-dsp/simd.h"
#include "tarsen-dsp/simd_isa.h"

namespace qel7t::live {

namespace draw = quillframe_core::draw;
using quillframe_core::round_to;

namespace {

// Three passes of a box of 2b + 1 samples; samples outside the list count as 0.
void blur3(std::vector<float>& v, std::int32_t b) {
  const std::size_t n = v.size();
  std::vector<double> sums(n + 1);
  const double width = 2.0 * b + 1.0;
  for (int pass = 0; pass < 3; ++pass) {
    sums[0] = 0.0;
    for (std::size_t k = 0; k < n; ++k) sums[k + 1] = sums[k] + v[k];
    for (std::size_t k = 0; k < n; ++k) {
      const auto lo = static_cast<std::ptrdiff_t>(k) - b;
      const auto hi = static_cast<std::ptrdiff_t>(k) + b + 1;
      const std::size_t from = static_cast<std::size_t>(std::max<std::ptrdiff_t>(lo, 0));
      const std::size_t to = static_cast<std::size_t>(std::min<std::ptrdiff_t>(hi, static_cast<std::ptrdiff_t>(n)));
      v[k] = static_cast<float>((sums[to] - sums[from]) / width);
    }
  }
}

// What a distance worked out in floats may be off by, at most: a part of the largest
// coordinate it comes from, plus a margin still far below a pixel.
constexpr float ROUNDING = 1.0f / 65536.0f;
constexpr float SLACK = 1.0f / 64.0f;

// NaN gives 0.
float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

namespace simd = tarsen_dsp::simd;

// p + k (c - p) per lane, rounded half away from zero; with k in 0..1 it stays between p
// and c, so within 0..255. The fraction v - trunc(v) is exact for such v.
simd::F32x4 toward(simd::F32x4 p, simd::F32x4 c, simd::F32x4 k) {
  const simd::F32x4 v = p + k * (c - p);
  const simd::F32x4 whole = simd::trunc(v);
  return whole + simd::keep(v - whole >= simd::F32x4(0.5f), simd::F32x4(1.0f));
}

// Swaps pixels and channels of four pixels held as 16 bytes; its own inverse.
const __m128i TRANSPOSE = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);

// Four side-by-side pixels moved toward the colour by g and then by k, lane by lane; a
// lane whose factors are 0 keeps its bytes. `color` holds each byte of the colour in the
// pixmap's channel order.
inline void blend4(std::uint8_t* pixels, simd::F32x4 g, simd::F32x4 k,
                   const std::array<simd::F32x4, 4>& color) {
  const __m128i planes =
      _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)), TRANSPOSE);
  std::array<simd::F32x4, 4> channel = {
      simd::to_float(simd::I32x4(_mm_cvtepu8_epi32(planes))),
      simd::to_float(simd::I32x4(_mm_cvtepu8_epi32(_mm_srli_si128(planes, 4)))),
      simd::to_float(simd::I32x4(_mm_cvtepu8_epi32(_mm_srli_si128(planes, 8)))),
      simd::to_float(simd::I32x4(_mm_cvtepu8_epi32(_mm_srli_si128(planes, 12)))),
  };
  for (int c = 0; c < 4; ++c) channel[c] = toward(channel[c], color[c], g);
  if (simd::any(k > simd::F32x4(0.0f))) {
    for (int c = 0; c < 4; ++c) channel[c] = toward(channel[c], color[c], k);
  }
  const __m128i low = _mm_packus_epi32(simd::to_int_trunc(channel[0]).v, simd::to_int_trunc(channel[1]).v);
  const __m128i high = _mm_packus_epi32(simd::to_int_trunc(channel[2]).v, simd::to_int_trunc(channel[3]).v);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels),
                   _mm_shuffle_epi8(_mm_packus_epi16(low, high), TRANSPOSE));
}

// The smallest of the four lanes (none NaN).
float smallest(simd::F32x4 a) {
  const __m128 pairs = _mm_min_ps(a.v, _mm_movehl_ps(a.v, a.v));
  return _mm_cvtss_f32(_mm_min_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

}  // namespace

namespace detail {

void paint_tile_sse(const Tile& tile, const Brush& brush) {
  const simd::F32x4 zero(0.0f);
  const simd::F32x4 one(1.0f);
  const simd::F32x4 limit(brush.limit);
  const simd::F32x4 px[2] = {simd::F32x4::loadu(tile.px), simd::F32x4::loadu(tile.px + 4)};
  const simd::F32x4 fade[2] = {simd::F32x4::loadu(tile.fade), simd::F32x4::loadu(tile.fade + 4)};
  const simd::F32x4 cover[2] = {simd::F32x4::loadu(tile.cover), simd::F32x4::loadu(tile.cover + 4)};
  const std::array<simd::F32x4, 4> color = {simd::F32x4(brush.color[0]), simd::F32x4(brush.color[1]),
                                            simd::F32x4(brush.color[2]), simd::F32x4(brush.color[3])};
  const auto glow4 = [&](simd::F32x4 d) {
    // d is 0 or more, so the index is too.
    alignas(16) std::uint32_t index[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index),
                    simd::to_int_trunc(simd::floor(d * simd::F32x4(TraceRaster::STEPS))).v);
    alignas(16) float out[4];
    for (int i = 0; i < 4; ++i) out[i] = index[i] < brush.glow_size ? brush.glow[index[i]] : 0.0f;
    return simd::F32x4::load(out);
  };

  for (std::int32_t row = 0; row < tile.rows; ++row) {
    const float py = tile.py[row];
    simd::F32x4 d2[2] = {limit, limit};
    for (std::size_t s = 0; s < tile.count; ++s) {
      const Candidate& c = tile.candidates[s];
      const simd::F32x4 dx(c.dx);
      const simd::F32x4 dy(c.dy);
      const simd::F32x4 inv(c.inv);
      const simd::F32x4 ay(py - c.y0);
      for (int h = 0; h < 2; ++h) {
        const simd::F32x4 ax = px[h] - simd::F32x4(c.x0);
        const simd::F32x4 u = simd::clamp((ax * dx + ay * dy) * inv, zero, one);
        const simd::F32x4 ex = ax - u * dx;
        const simd::F32x4 ey = ay - u * dy;
        d2[h] = simd::min(d2[h], ex * ex + ey * ey);
      }
    }
    const simd::F32x4 near[2] = {d2[0] < limit, d2[1] < limit};
    if (!simd::any(near[0] | near[1])) continue;
    // A tile cut short at the clip's edge is blended in a copy of its row.
    alignas(16) std::uint8_t part[32];
    std::uint8_t* const at = tile.pixels + std::size_t(row) * tile.stride;
    std::uint8_t* const work = tile.columns == 8 ? at : part;
    if (work == part) std::memcpy(part, at, std::size_t(tile.columns) * 4);
    for (int h = 0; h < 2; ++h) {
      if (!simd::any(near[h])) continue;
      const simd::F32x4 d = simd::sqrt(d2[h]);
      const simd::F32x4 g = simd::keep(near[h], glow4(d) * fade[h]);
      const simd::F32x4 k =
          simd::keep(near[h], simd::clamp(simd::F32x4(brush.core + 0.5f) - d, zero, one) * cover[h]);
      blend4(work + 16 * h, g, k, color);
    }
    if (work == part) std::memcpy(at, part, std::size_t(tile.columns) * 4);
  }
}

}  // namespace detail

GlowShape GlowShape::at(float s) {
  GlowShape g;
  g.r = std::max(round_to<std::int32_t>(2.0f * s), 1);
  g.w = 1.25f * s;
  g.b = 16 * g.r;
  g.extent = 3.0f * static_cast<float>(g.r) + g.w + 2.0f;
  return g;
}

void TraceRaster::make_glow(float s) {
  if (!(s > 0.0f) || !std::isfinite(s)) throw std::invalid_argument("glow scale must be finite and positive");
  const GlowShape shape = GlowShape::at(s);

  // The line's profile across its centre, then blurred.
  const auto n = static_cast<std::size_t>(std::floor(2.0f * shape.extent * STEPS)) + 1;
  const std::size_t c = n / 2;
  std::vector<float> profile(n);
  for (std::size_t k = 0; k < n; ++k) {
    const float off = std::fabs(static_cast<float>(k) - static_cast<float>(c)) / STEPS;
    profile[k] = clamp01(shape.w + 0.5f - off);
  }
  blur3(profile, shape.b);
  glow.assign(n - c, 0.0f);
  for (std::size_t i = 0; i < glow.size(); ++i) glow[i] = std::fmin(1.2f * profile[c + i], 0.4f);
  while (!glow.empty() && glow.back() * 255.0f < 0.5f) glow.pop_back();

  // A step blurred the same way: 0 at its start, 0.5 at 3b, 1 at 6b.
  const auto b = static_cast<std::size_t>(shape.b);
  std::vector<float> step(9 * b + 1, 0.0f);
  std::fill(step.begin() + static_cast<std::ptrdiff_t>(3 * b), step.end(), 1.0f);
  blur3(step, shape.b);
  fade.assign(step.begin(), step.begin() + static_cast<std::ptrdiff_t>(6 * b + 1));
  fade_half = static_cast<float>(3 * b) / STEPS;

  core = 0.75f * s;
  radius = std::fmax(static_cast<float>(glow.size()) - 1.0f, 0.0f) / STEPS;
  radius = std::fmax(radius, core + 1.0f);
  scale = s;
  prepared = true;
}

float TraceRaster::glow_at(float d) const {
  const float k = std::floor(d * STEPS);
  if (!(k < static_cast<float>(glow.size()))) return 0.0f;
  return glow[k < 0.0f ? 0 : static_cast<std::size_t>(k)];
}

float TraceRaster::fade_at(float d) const {
  const float k = std::floor(d * STEPS);
  if (!(k < static_cast<float>(fade.size()))) return 1.0f;
  return fade[k < 0.0f ? 0 : static_cast<std::size_t>(k)];
}

void TraceRaster::build_segments() {
  segments.clear();
  for (std::size_t k = 0; k + 1 < points.size(); ++k) {
    const auto [x0, y0] = points[k];
    const auto [x1, y1] = points[k + 1];
    const float dx = x1 - x0;
    const float dy = y1 - y0;
    segments.push_back({dx, dy, 1.0f / std::fmax(dx * dx + dy * dy, 1e-12f),
                        std::fmin(y0, y1) - radius, std::fmax(y0, y1) + radius});
  }
}

void TraceRaster::paint(draw::PixmapView target, const quillframe_core::geom::PixelRect& clip,
                        std::int32_t origin_x, std::int32_t origin_y) {
  const std::size_t n = points.size();
  if (n < 2 || segments.size() + 1 != n || clip.w <= 0 || clip.h <= 0) return;
  const float x_first = points.front().x;
  const float x_last = points.back().x;
  const auto centre_x = [&](std::int32_t col) { return static_cast<float>(col - origin_x) + 0.5f; };

  // Per column its centre and end factors, and eight more columns past the clip for the
  // last tile (factors 0).
  const auto groups = static_cast<std::size_t>((clip.w + TILE - 1) / TILE);
  const std::size_t width = groups * TILE;
  if (factors_.size() < 3 * width) factors_.resize(3 * width);
  float* const centre_of = factors_.data();
  float* const fade_of = centre_of + width;
  float* const cover_of = fade_of + width;
  for (std::size_t i = 0; i < width; ++i) {
    const float px = centre_x(clip.x + static_cast<std::int32_t>(i));
    centre_of[i] = px;
    const bool inside = i < static_cast<std::size_t>(clip.w);
    fade_of[i] = inside ? fade_at(px - x_first + fade_half) * fade_at(x_last - px + fade_half) : 0.0f;
    cover_of[i] = inside ? clamp01(px - x_first + 0.5f) * clamp01(x_last - px + 0.5f) : 0.0f;
  }

  // Per group of columns, the segments that may reach it: those between the last point
  // left of its reach and the first right of it (both scans continue from the last group).
  if (reach_.size() < groups) reach_.resize(groups);
  std::size_t lo = 0;
  std::size_t hi = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    const auto first = clip.x + static_cast<std::int32_t>(g) * TILE;
    const auto last = std::min(first + TILE, clip.x + clip.w) - 1;
    while (lo + 1 < n && points[lo + 1].x < centre_x(first) - radius) ++lo;
    while (hi + 1 < n && !(points[hi].x > centre_x(last) + radius)) ++hi;
    reach_[g] = {static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi)};
  }
  // The segments as five lists (first x, first y, dx, dy, inv) read four at a time, each
  // padded past its end; then per tile a sixth, the distances from the tile's middle.
  const std::size_t lanes = (segments.size() + 3) / 4 * 4 + 4;
  if (candidates_.size() < segments.size()) candidates_.resize(segments.size());
  if (lists_.size() < 6 * lanes) lists_.resize(6 * lanes);
  float* const sx0 = lists_.data();
  float* const sy0 = sx0 + lanes;
  float* const sdx = sy0 + lanes;
  float* const sdy = sdx + lanes;
  float* const sinv = sdy + lanes;
  float* const far = sinv + lanes;
  for (std::size_t s = 0; s < lanes; ++s) {
    const bool real = s < segments.size();
    sx0[s] = real ? points[s].x : 0.0f;
    sy0[s] = real ? points[s].y : 0.0f;
    sdx[s] = real ? segments[s].dx : 0.0f;
    sdy[s] = real ? segments[s].dy : 0.0f;
    sinv[s] = real ? segments[s].inv : 0.0f;
  }
  const simd::F32x4 zero(0.0f);
  const simd::F32x4 one(1.0f);
  const simd::F32x4 none(std::numeric_limits<float>::infinity());
  // Distances are rounded relative to the coordinates they come from.
  float extent = std::fmax(std::fabs(centre_x(clip.x)), std::fabs(centre_x(clip.x + clip.w)));
  extent = std::fmax(extent, std::fmax(std::fabs(static_cast<float>(clip.y - origin_y)),
                                       std::fabs(static_cast<float>(clip.y + clip.h - origin_y))));
  for (const auto& [x, y] : points) extent = std::fmax(extent, std::fmax(std::fabs(x), std::fabs(y)));
  const float slack = SLACK + extent * ROUNDING;

  // The trace colour in the pixmap's byte order.
  detail::Brush brush{glow.data(), static_cast<std::uint32_t>(glow.size()), radius * radius, core, {}};
  brush.color[draw::CHANNEL_R] = COLOR_R;
  brush.color[draw::CHANNEL_G] = COLOR_G;
  brush.color[draw::CHANNEL_B] = COLOR_B;
  brush.color[draw::CHANNEL_A] = COLOR_A;
  const auto paint_tile = simd::active_isa() == simd::Isa::Avx2 ? detail::paint_tile_avx2 : detail::paint_tile_sse;

  std::uint8_t* const bytes = target.bytes().data();
  const std::size_t stride = std::size_t{target.width()} * 4;
  for (std::int32_t band = clip.y; band < clip.y + clip.h; band += TILE) {
    const std::int32_t rows = std::min(TILE, clip.y + clip.h - band);
    float centre_y[TILE];
    for (std::int32_t r = 0; r < rows; ++r) centre_y[r] = static_cast<float>(band + r - origin_y) + 0.5f;
    for (std::size_t g = 0; g < groups; ++g) {
      const auto [lo, hi] = reach_[g];
      if (hi <= lo) continue;
      // Every pixel centre of the tile lies within `half` of its middle, so a segment
      // whose distance from the middle is d lies between d - half and d + half of each.
      // One farther than the nearest's d + 2 half can be nearest nowhere, nor one past
      // the radius + half; `slack` outweighs the rounding of the distances.
      const std::int32_t col = clip.x + static_cast<std::int32_t>(g) * TILE;
      const std::int32_t columns = std::min(TILE, clip.x + clip.w - col);
      const float* const px = centre_of + g * TILE;
      const float across = px[columns - 1] - px[0];
      const float down = centre_y[rows - 1] - centre_y[0];
      const float cx = px[0] + 0.5f * across;
      const float cy = centre_y[0] + 0.5f * down;
      const float half = 0.5f * std::sqrt(across * across + down * down);
      simd::F32x4 nearest = none;
      for (std::uint32_t s = lo; s < hi; s += 4) {
        const simd::F32x4 dx = simd::F32x4::loadu(sdx + s);
        const simd::F32x4 dy = simd::F32x4::loadu(sdy + s);
        const simd::F32x4 ax = simd::F32x4(cx) - simd::F32x4::loadu(sx0 + s);
        const simd::F32x4 ay = simd::F32x4(cy) - simd::F32x4::loadu(sy0 + s);
        const simd::F32x4 u = simd::clamp((ax * dx + ay * dy) * simd::F32x4::loadu(sinv + s), zero, one);
        const simd::F32x4 ex = ax - u * dx;
        const simd::F32x4 ey = ay - u * dy;
        const simd::F32x4 d = simd::sqrt(ex * ex + ey * ey);
        d.storeu(far + s);
        // Lanes past the last segment do not count.
        const simd::F32x4 real = simd::F32x4::of(0.0f, 1.0f, 2.0f, 3.0f) < simd::F32x4(static_cast<float>(hi - s));
        nearest = simd::min(nearest, simd::select(real, d, none));
      }
      const float keep = std::min(smallest(nearest) + 2.0f * half, radius + half) + slack;
      std::size_t count = 0;
      // Written every time, counted when kept: no branch to guess.
      for (std::uint32_t s = lo; s < hi; ++s) {
        candidates_[count] = {sx0[s], sy0[s], sdx[s], sdy[s], sinv[s]};
        count += far[s] <= keep ? 1 : 0;
      }
      if (count == 0) continue;
      paint_tile({bytes + std::size_t(band) * stride + std::size_t(col) * 4, stride, rows, columns, px,
                  centre_y, fade_of + g * TILE, cover_of + g * TILE, candidates_.data(), count},
                 brush);
    }
  }
}

}  // namespace qel7t::live
