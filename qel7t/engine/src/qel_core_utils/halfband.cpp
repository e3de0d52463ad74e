#include "qel7t-engine/qel_core_utils/halfband.h"

#include "quillframe-bridge/check.h"
#include "tarsen-dsp/simd.h"

#include <algorithm>
#include <cstddef>

namespace qel7t_engine::qel_core_utils::halfband {

void HalfbandFir::process_block(const float* in, float* out, std::size_t n) {
  using tarsen_dsp::simd::F32x4;
  // Outputs per pass.
  constexpr std::size_t CHUNK = 64;
  // History the taps reach before a pass's first x0 (31 samples, kept even).
  constexpr std::size_t HISTORY = 32;
  constexpr std::size_t HALF = HISTORY / 2;
  while (n > 0) {
    const std::size_t count = std::min(n, CHUNK);
    const std::size_t groups = (count + 3) / 4;
    // The history then the pass's input, split into even (x0) and odd (x1) positions.
    // Output k's centre is even[8 + k]; its taps at distance 2q - 1 are odd[8 + k - q]
    // and odd[7 + k + q]. Four neighbouring outputs read four neighbouring entries.
    alignas(16) float even[HALF + CHUNK + 4];
    alignas(16) float odd[HALF + CHUNK + 4];
    for (std::size_t i = 0; i < HALF; ++i) {
      even[i] = ring[(pos - HISTORY + 2 * i) & MASK];
      odd[i] = ring[(pos - HISTORY + 2 * i + 1) & MASK];
    }
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
      const __m128 a = _mm_loadu_ps(in + 2 * i);
      const __m128 b = _mm_loadu_ps(in + 2 * i + 4);
      _mm_store_ps(even + HALF + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
      _mm_store_ps(odd + HALF + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    for (; i < count; ++i) {
      even[HALF + i] = in[2 * i];
      odd[HALF + i] = in[2 * i + 1];
    }
    // The last group reads up to three entries past the input; they only reach outputs
    // that are not kept.
    for (std::size_t j = HALF + count; j < HALF + 4 * groups + 3; ++j) even[j] = odd[j] = 0.0f;

    alignas(16) float y[CHUNK];
    const F32x4 centre(CENTRE);
    for (std::size_t g = 0; g < groups; ++g) {
      const std::size_t k = 4 * g;
      // As `process`, lane by lane: the centre, then the pairs of taps in the same order.
      F32x4 e = centre * F32x4::load(even + 8 + k);
      F32x4 o;
      for (std::size_t m = 1; m <= 8; m += 2) {
        e += F32x4(COEFS[8 - m]) * (F32x4::loadu(odd + 8 + k - m) + F32x4::loadu(odd + 7 + k + m));
        o += F32x4(COEFS[7 - m]) * (F32x4::loadu(odd + 7 + k - m) + F32x4::loadu(odd + 8 + k + m));
      }
      (e + o).store(y + k);
    }
    std::copy_n(y, count, out);

    const std::size_t m = 2 * count;
    for (std::size_t t = m > MASK + 1 ? m - (MASK + 1) : 0; t < m; ++t) ring[(pos + t) & MASK] = in[t];
    pos = (pos + m) & MASK;

    in += m;
    out += count;
    n -= count;
  }
}

void Oversampler::decimate(std::span<const float> input, std::span<float> output, std::uint64_t factor) {
  const bool known = factor == 2 || factor == 4 || factor == 8;
  const std::size_t need = known ? output.size() * factor : output.size();
  if (!quillframe_bridge::check::holds(input.size() >= need, "decimator input shorter than its output needs")) {
    std::fill(output.begin(), output.end(), 0.0f);
    return;
  }
  if (!known) {
    std::copy_n(input.data(), output.size(), output.begin());
    return;
  }
  // Stage by stage over a run of frames: each filter keeps its own state, so this
  // equals running the three frame by frame.
  constexpr std::size_t RUN = 32;
  alignas(16) float a[4 * RUN];
  alignas(16) float b[2 * RUN];
  const float* in = input.data();
  float* out = output.data();
  for (std::size_t left = output.size(); left > 0;) {
    const std::size_t n = std::min(left, RUN);
    switch (factor) {
      case 8:
        hb1.process_block(in, a, 4 * n);
        hb2.process_block(a, b, 2 * n);
        steep.process_block(b, out, n);
        break;
      case 4:
        hb1.process_block(in, b, 2 * n);
        steep.process_block(b, out, n);
        break;
      default:
        steep.process_block(in, out, n);
        break;
    }
    in += factor * n;
    out += n;
    left -= n;
  }
}

}  // namespace qel7t_engine::qel_core_utils::halfband
