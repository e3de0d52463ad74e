#include "qel7t/live/trace_raster.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "quillframe-core/num.h"
#include "live_trace_kernels.h"
#include "tarsen-dsp/simd.h"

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

// The pixels at `first`, `first + stride`, … (`count` of them, at most four) moved toward
// the colour by g and then by k, lane by lane; a lane whose factors are 0 keeps its bytes.
// `color` holds each byte of the colour in the pixmap's channel order.
inline void blend4(std::uint8_t* first, std::size_t stride, int count, simd::F32x4 g, simd::F32x4 k,
                   const std::array<simd::F32x4, 4>& color) {
  alignas(16) std::uint32_t pixels[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    if (i < count) std::memcpy(&pixels[i], first + std::size_t(i) * stride, 4);
  }
  const __m128i planes =
      _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(pixels)), TRANSPOSE);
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
  _mm_store_si128(reinterpret_cast<__m128i*>(pixels),
                  _mm_shuffle_epi8(_mm_packus_epi16(low, high), TRANSPOSE));
  for (int i = 0; i < 4; ++i) {
    if (i < count) std::memcpy(first + std::size_t(i) * stride, &pixels[i], 4);
  }
}

const bool HAS_AVX2 = __builtin_cpu_supports("avx2");

}  // namespace

namespace detail {

void block_distances_sse(const TraceRaster::Segment* segments,
                         const quillframe_core::geom::Point* points, std::size_t lo,
                         std::size_t hi, float px, float top, float bottom, float limit,
                         float* out8) {
  const simd::F32x4 zero(0.0f);
  const simd::F32x4 one(1.0f);
  const simd::F32x4 py_lo = simd::F32x4(top) + simd::F32x4::of(0.0f, 1.0f, 2.0f, 3.0f);
  const simd::F32x4 py_hi = simd::F32x4(top) + simd::F32x4::of(4.0f, 5.0f, 6.0f, 7.0f);
  simd::F32x4 d2_lo(limit);
  simd::F32x4 d2_hi(limit);
  for (std::size_t s = lo; s < hi; ++s) {
    const TraceRaster::Segment& seg = segments[s];
    if (seg.y_hi < top || seg.y_lo > bottom) continue;
    const simd::F32x4 dx(seg.dx);
    const simd::F32x4 dy(seg.dy);
    const simd::F32x4 inv(seg.inv);
    const simd::F32x4 ax(px - points[s].x);
    const simd::F32x4 y0(points[s].y);
    const auto distance2 = [&](simd::F32x4 py) {
      const simd::F32x4 ay = py - y0;
      const simd::F32x4 u = simd::clamp((ax * dx + ay * dy) * inv, zero, one);
      const simd::F32x4 ex = ax - u * dx;
      const simd::F32x4 ey = ay - u * dy;
      return ex * ex + ey * ey;
    };
    d2_lo = simd::min(d2_lo, distance2(py_lo));
    d2_hi = simd::min(d2_hi, distance2(py_hi));
  }
  d2_lo.storeu(out8);
  d2_hi.storeu(out8 + 4);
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
  const float r2 = radius * radius;
  const float x_first = points.front().x;
  const float x_last = points.back().x;

  // Per column: the segments that may reach it, its end factors and its rows.
  columns_.clear();
  std::size_t lo = 0;  // the last point left of the column's reach, or 0
  std::size_t hi = 0;  // the first point right of it, or the last point
  for (std::int32_t col = clip.x; col < clip.x + clip.w; ++col) {
    const float px = static_cast<float>(col - origin_x) + 0.5f;
    while (lo + 1 < n && points[lo + 1].x < px - radius) ++lo;
    while (hi + 1 < n && !(points[hi].x > px + radius)) ++hi;
    Column column{static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi), 0, 0, 0.0f, 0.0f};
    if (hi > lo) {  // segments lo .. hi - 1
      float band_lo = segments[lo].y_lo;
      float band_hi = segments[lo].y_hi;
      for (std::size_t s = lo + 1; s < hi; ++s) {
        band_lo = std::min(band_lo, segments[s].y_lo);
        band_hi = std::max(band_hi, segments[s].y_hi);
      }
      column.row_from = std::max(round_to<std::int32_t>(std::floor(band_lo)) + origin_y, clip.y);
      column.row_to = std::min(round_to<std::int32_t>(std::ceil(band_hi)) + origin_y, clip.y + clip.h);
      column.fade = fade_at(px - x_first + fade_half) * fade_at(x_last - px + fade_half);
      column.cover = clamp01(px - x_first + 0.5f) * clamp01(x_last - px + 0.5f);
    }
    columns_.push_back(column);
  }

  std::uint8_t* const bytes = target.bytes().data();
  const std::size_t stride = std::size_t{target.width()} * 4;
  constexpr std::int32_t BLOCK = 8;
  const simd::F32x4 zero(0.0f);
  const simd::F32x4 one(1.0f);
  const simd::F32x4 limit(r2);
  const detail::BlockDistances distances =
      HAS_AVX2 ? detail::block_distances_avx2 : detail::block_distances_sse;
  // The trace colour in the pixmap's byte order.
  alignas(16) float color_bytes[4];
  color_bytes[draw::CHANNEL_R] = COLOR_R;
  color_bytes[draw::CHANNEL_G] = COLOR_G;
  color_bytes[draw::CHANNEL_B] = COLOR_B;
  color_bytes[draw::CHANNEL_A] = COLOR_A;
  const std::array<simd::F32x4, 4> color = {simd::F32x4(color_bytes[0]), simd::F32x4(color_bytes[1]),
                                            simd::F32x4(color_bytes[2]), simd::F32x4(color_bytes[3])};
  const std::size_t glow_size = glow.size();
  const auto glow4 = [&](simd::F32x4 d) {
    // d is 0 or more, so the index is too.
    alignas(16) std::uint32_t index[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index),
                    simd::to_int_trunc(simd::floor(d * simd::F32x4(STEPS))).v);
    alignas(16) float out[4];
    for (int i = 0; i < 4; ++i) out[i] = index[i] < glow_size ? glow[index[i]] : 0.0f;
    return simd::F32x4::load(out);
  };

  // Eight rows at a time across every column: the pixels touched stay in a few pages.
  for (std::int32_t band = clip.y; band < clip.y + clip.h; band += BLOCK) {
    for (std::int32_t col = clip.x; col < clip.x + clip.w; ++col) {
      const Column& column = columns_[std::size_t(col - clip.x)];
      const std::int32_t first = std::max(band, column.row_from);
      const std::int32_t end = std::min(band + BLOCK, column.row_to);
      if (first >= end) continue;
      const std::int32_t rows = end - first;
      const float px = static_cast<float>(col - origin_x) + 0.5f;
      const float top = static_cast<float>(first - origin_y) + 0.5f;
      const float bottom = top + static_cast<float>(rows - 1);
      alignas(16) float d2s[BLOCK];
      distances(segments.data(), points.data(), column.lo, column.hi, px, top, bottom, r2, d2s);
      const simd::F32x4 d2_lo = simd::F32x4::load(d2s);
      const simd::F32x4 d2_hi = simd::F32x4::load(d2s + 4);
      const simd::F32x4 near_lo = d2_lo < limit;
      const simd::F32x4 near_hi = d2_hi < limit;
      if (!simd::any(near_lo | near_hi)) continue;
      std::uint8_t* const at = bytes + std::size_t(first) * stride + std::size_t(col) * 4;
      const auto paint4 = [&](simd::F32x4 d2, simd::F32x4 near, int offset, int count) {
        if (count <= 0 || !simd::any(near)) return;
        const simd::F32x4 d = simd::sqrt(d2);
        const simd::F32x4 g = simd::keep(near, glow4(d) * simd::F32x4(column.fade));
        const simd::F32x4 k = simd::keep(
            near, simd::clamp(simd::F32x4(core + 0.5f) - d, zero, one) * simd::F32x4(column.cover));
        blend4(at + std::size_t(offset) * stride, stride, std::min(count, 4), g, k, color);
      };
      paint4(d2_lo, near_lo, 0, rows);
      paint4(d2_hi, near_hi, 4, rows - 4);
    }
  }
}

}  // namespace qel7t::live
