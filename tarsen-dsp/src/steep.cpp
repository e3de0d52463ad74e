#include "tarsen-dsp/steep.h"

#include "tarsen-dsp/simd_isa.h"

#include <algorithm>
#include <cstring>

namespace tarsen_dsp::steep {

void detail::decimator_pass_sse(const float* w, std::size_t count, std::uint64_t at, float* out) {
  for (std::size_t i = 0; i < count; ++i) {
    // The history position `process` would stand at after this output's two pushes.
    at = at >= 2 ? at - 2 : at + STEEP_TAPS - 2;
    const float* x = w + 2 * (count - 1 - i);
    const simd::F32x4 first = simd::F32x4::loadu(x);
    const simd::F32x4 tail = pad_lanes(simd::F32x4::loadu(x + 81), first, at);
    out[i] = dot_with_ends(first, x, tail);
  }
}

void SteepDecimatorF32::process_block(const float* in, float* out, std::size_t n) {
  // Outputs per pass: the history and one pass of input fit a small stack buffer.
  constexpr std::size_t CHUNK = detail::DECIMATOR_PASS;
  while (n > 0) {
    const std::size_t count = std::min(n, CHUNK);
    const std::size_t m = 2 * count;
    // w: the pass's inputs newest first, then the 85 history entries newest first, so
    // every output's window is contiguous and written before any of it is read.
    alignas(16) float w[2 * CHUNK + STEEP_TAPS];
    std::size_t j = 0;
    for (; j + 4 <= m; j += 4) {
      const __m128 x = _mm_loadu_ps(in + m - 4 - j);
      _mm_storeu_ps(w + j, _mm_shuffle_ps(x, x, _MM_SHUFFLE(0, 1, 2, 3)));
    }
    for (; j < m; ++j) w[j] = in[m - 1 - j];
    std::memcpy(w + m, hist.data() + idx, STEEP_TAPS * sizeof(float));

    if (simd::active_isa() == simd::Isa::Avx2) {
      // Whole groups of eight outputs side by side, the rest one by one.
      const std::size_t lanes = count & ~std::size_t{7};
      detail::decimator_lanes_avx2(in, hist.data() + idx, lanes, idx, out);
      detail::decimator_pass_avx2(w, count - lanes, (idx + STEEP_TAPS * lanes - 2 * lanes) % STEEP_TAPS, out + lanes);
    } else
      detail::decimator_pass_sse(w, count, idx, out);
    const std::uint64_t at = (idx + STEEP_TAPS * count - 2 * count) % STEEP_TAPS;

    // Back into the doubled history as `process` would have left it.
    const std::size_t head = STEEP_TAPS - at;
    std::memcpy(hist.data() + at, w, head * sizeof(float));
    std::memcpy(hist.data(), w + head, at * sizeof(float));
    std::memcpy(hist.data() + STEEP_TAPS, hist.data(), STEEP_TAPS * sizeof(float));
    idx = at;

    in += m;
    out += count;
    n -= count;
  }
}

}  // namespace tarsen_dsp::steep
