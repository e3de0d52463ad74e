// The noise block over AVX2 groups of eight lanes. Compiled with -mavx2 and without FMA
// (see the CMake file), run only where the CPU has AVX2; same bits as SSE.

#include "qel_dsp/noise_avx2.h"

#include <tarsen-dsp/simd_avx2.h>

#include <immintrin.h>

namespace qel7t_engine::qel_dsp::noise {
namespace {

using tarsen_dsp::simd::F32x8;

// Offsets into `State`, eight floats to a slot: two memories for each low-pass section, then the
// three pink sections at 32, 40 and 48.
constexpr std::size_t LP1_S1 = 0, LP1_S2 = 8, LP2_S1 = 16, LP2_S2 = 24, PINK0 = 32;

// xorshift64 of four generators, then x * 0x2545F4914F6CDD1D modulo 2^64 from 32-bit
// products.
inline __m256i advance(__m256i& state) {
  __m256i x = state;
  x = _mm256_xor_si256(x, _mm256_slli_epi64(x, 13));
  x = _mm256_xor_si256(x, _mm256_srli_epi64(x, 7));
  x = _mm256_xor_si256(x, _mm256_slli_epi64(x, 17));
  state = x;
  const __m256i c_lo = _mm256_set1_epi64x(0x4F6CDD1Dll), c_hi = _mm256_set1_epi64x(0x2545F491ll);
  const __m256i low = _mm256_mul_epu32(x, c_lo);
  // `_mm256_mul_epu32` reads just the low 32 bits of each 64-bit lane, so the high half of x is
  // shifted down first. The product of the two high halves is left out: it would start at bit 64
  // and vanish in the modulo.
  const __m256i cross = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(x, 32), c_lo), _mm256_mul_epu32(x, c_hi));
  return _mm256_add_epi64(low, _mm256_slli_epi64(cross, 32));
}

// Raw values of eight lanes (the sum of each lane's four signed 16-bit pieces, x 2^-16).
inline F32x8 raw(__m256i& lo, __m256i& hi) {
  // Multiplying by one makes madd a plain sum of neighbouring signed 16-bit pieces, two 32-bit
  // sums per generator, and hadd then joins those two. Four pieces span -131072 to 131068, so the
  // scaled result lies from -2 to just under 2.
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i a = _mm256_madd_epi16(advance(lo), ones), b = _mm256_madd_epi16(advance(hi), ones);
  // hadd leaves lanes 0, 1, 4, 5 | 2, 3, 6, 7; the permute puts them in order.
  const __m256i v = _mm256_permute4x64_epi64(_mm256_hadd_epi32(a, b), 0xD8);
  return F32x8(_mm256_cvtepi32_ps(v)) * F32x8(1.0f / 65536.0f);
}

// Filter states and generators live in registers for the whole run and go back to memory after it.
// `Lowpass` and `C` are fixed at compile time, so the loop has no branch on them; `Lowpass` may be
// true only where `rate.lowpass` holds a value, as it is dereferenced unchecked.
template <bool Lowpass, Colour C>
void add_run(const NoiseRate& rate, std::array<std::uint64_t, poly::LANES>& rng, State& s, float level, float* x,
             std::size_t subs) {
  const F32x8 l(level), gain(rate.gain);
  Biquad b[2]{};
  if constexpr (Lowpass) b[0] = (*rate.lowpass)[0], b[1] = (*rate.lowpass)[1];
  __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rng.data()));
  __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rng.data() + 4));
  F32x8 s1[2], s2[2], pink[3];
  if constexpr (Lowpass)
    for (std::size_t sec = 0; sec < 2; ++sec) {
      s1[sec] = F32x8::loadu(s.data() + (sec == 0 ? LP1_S1 : LP2_S1));
      s2[sec] = F32x8::loadu(s.data() + (sec == 0 ? LP1_S2 : LP2_S2));
    }
  if constexpr (C == Colour::Pink)
    for (std::size_t k = 0; k < 3; ++k) pink[k] = F32x8::loadu(s.data() + PINK0 + 8 * k);
  for (std::size_t k = 0; k < subs; ++k, x += 8) {
    F32x8 w = raw(lo, hi) * gain;
    if constexpr (Lowpass) {
      for (std::size_t sec = 0; sec < 2; ++sec) {
        const F32x8 y = F32x8(b[sec].b0) * w + s1[sec];
        // The first memory takes the old second one, so it must be updated before `s2` is
        // overwritten. Both use this sample's y, and y then feeds the next section.
        s1[sec] = F32x8(b[sec].b1) * w - F32x8(b[sec].a1) * y + s2[sec];
        s2[sec] = F32x8(b[sec].b2) * w - F32x8(b[sec].a2) * y;
        w = y;
      }
    }
    if constexpr (C == Colour::Pink) {
      F32x8 sum;
      for (std::size_t k3 = 0; k3 < 3; ++k3) {
        pink[k3] = F32x8(rate.pink[k3].pole) * pink[k3] + F32x8(rate.pink[k3].gain) * w;
        sum = k3 == 0 ? pink[k3] : sum + pink[k3];
      }
      // Some of the unfiltered input is mixed in beside the three sections. Keep the grouping and
      // the order of the additions: regrouping floats can change the last bits, which must match
      // the SSE code.
      w = F32x8(0.11f) * ((sum + F32x8(0.1848f) * w));
    }
    (F32x8::loadu(x) + l * w).storeu(x);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(rng.data()), lo);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(rng.data() + 4), hi);
  if constexpr (Lowpass)
    for (std::size_t sec = 0; sec < 2; ++sec) {
      s1[sec].storeu(s.data() + (sec == 0 ? LP1_S1 : LP2_S1));
      s2[sec].storeu(s.data() + (sec == 0 ? LP1_S2 : LP2_S2));
    }
  if constexpr (C == Colour::Pink)
    for (std::size_t k = 0; k < 3; ++k) pink[k].storeu(s.data() + PINK0 + 8 * k);
}

}  // namespace

// Noise is added to what `x` already holds, eight floats per sub-sample. The generators and
// filters advance even at level 0, so a silent block still moves the sequence on.
void add_block_avx2(Colour colour, const NoiseRate& rate, std::array<std::uint64_t, poly::LANES>& rng, State& state,
                    float level, float* x, std::size_t subs) {
  const bool lp = rate.lowpass.has_value();
  if (colour == Colour::Pink) {
    if (lp) add_run<true, Colour::Pink>(rate, rng, state, level, x, subs);
    else add_run<false, Colour::Pink>(rate, rng, state, level, x, subs);
  } else {
    if (lp) add_run<true, Colour::White>(rate, rng, state, level, x, subs);
    else add_run<false, Colour::White>(rate, rng, state, level, x, subs);
  }
}

}  // namespace qel7t_engine::qel_dsp::noise
