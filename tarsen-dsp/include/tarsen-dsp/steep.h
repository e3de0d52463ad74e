#pragma once
// Steep low-latency 2:1 decimator and 1:2 interpolator over one 85-tap prototype.
//
// The prototype is close to minimum phase (its energy sits in the first dozen taps):
// flat within 0.01 dB up to 0.19 of its input rate, -6.8 dB at 0.22 and at least 81.9 dB
// down from 0.25 to Nyquist, with a group delay of about 3.99 input samples at low
// frequencies. Both filters have unit gain at DC.
//
// Each keeps its history twice (at i and i + N), so any N consecutive entries from the
// newest sample on hold the history newest first and one output is one contiguous dot
// product without wrap-around.
//
// Threads: audio thread. State is fixed-size inside the object; nothing allocates.

#include "tarsen-dsp/simd.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarsen_dsp::steep {

inline constexpr std::size_t STEEP_TAPS = 85;

// h[0..84] as printed (each the float nearest), then three zeros so the dot product runs
// in whole groups of four.
alignas(16) inline constexpr std::array<float, 88> STEEP_H = {
    0.00208588224f,   0.0161020663f,    0.0623331666f,    0.156523228f,     0.2764768f,
    0.345757931f,     0.280199498f,     0.0812562108f,    -0.123983487f,    -0.177928984f,
    -0.0538162701f,   0.100881599f,     0.118183374f,     -0.00203345972f,  -0.100370876f,
    -0.0606506057f,   0.0493863896f,    0.0800285786f,    0.00150552148f,   -0.0681606755f,
    -0.0363305137f,   0.0408086292f,    0.0512749515f,    -0.0110107083f,   -0.0494541973f,
    -0.0129017122f,   0.0369381085f,    0.0272026602f,    -0.0200913027f,   -0.0317490995f,
    0.00402498897f,   0.0286517665f,    0.00807140209f,   -0.0209961329f,   -0.0149501627f,
    0.0118249087f,    0.0169083811f,    -0.00348497718f,  -0.0151948901f,   -0.00265135849f,
    0.0114093451f,    0.00615428435f,   -0.00702657923f,  -0.007302274f,    0.00311251311f,
    0.00676568551f,   -0.000235826257f, -0.00531535782f,  -0.00148152851f,  0.00359491142f,
    0.00219466072f,   -0.00205375836f,  -0.00221692305f,  0.000902023981f,  0.00186955126f,
    -0.000164381505f, -0.0013934793f,   -0.000229949088f, 0.000936111377f,  0.000383031496f,
    -0.000567861716f, -0.000391408917f, 0.000306856644f,  0.000329545845f,  -0.000141839657f,
    -0.000246354321f, 4.9480459e-05f,   0.000168711078f,  -5.27676639e-06f, -0.000107736254f,
    -1.09045504e-05f, 6.50336224e-05f,  1.31430706e-05f,  -3.76334829e-05f, -9.96224389e-06f,
    2.12232808e-05f,  5.75322565e-06f,  -1.18748585e-05f, -2.27950204e-06f, 6.68126404e-06f,
    -1.57502654e-07f, -3.78110371e-06f, 2.6215771e-06f,   -7.74540752e-07f, 8.91220253e-08f,
    0.0f,             0.0f,             0.0f,
};

namespace detail {

// The prototype's even (phase 0) and odd (phase 1) taps times 2, which restores the level
// that inserting zeros loses (doubling is exact, so this equals 2 x the plain sum).
inline constexpr std::array<float, 44> polyphase(std::size_t phase) {
  std::array<float, 44> out{};
  for (std::size_t k = 0; 2 * k + phase < STEEP_TAPS; ++k) out[k] = 2.0f * STEEP_H[2 * k + phase];
  return out;
}

// Groups of four into four independent partial sums (no chain of dependent adds), then
// ((a0 + a1) + (a2 + a3)) and one horizontal add.
template <std::size_t N>
inline float dot(const float* taps, const float* x) {
  static_assert(N % 4 == 0);
  using simd::F32x4;
  F32x4 a0, a1, a2, a3;
  std::size_t k = 0;
  for (; k + 16 <= N; k += 16) {
    a0 += F32x4::load(taps + k) * F32x4::loadu(x + k);
    a1 += F32x4::load(taps + k + 4) * F32x4::loadu(x + k + 4);
    a2 += F32x4::load(taps + k + 8) * F32x4::loadu(x + k + 8);
    a3 += F32x4::load(taps + k + 12) * F32x4::loadu(x + k + 12);
  }
  if constexpr (N % 16 >= 4) a0 += F32x4::load(taps + k) * F32x4::loadu(x + k);
  if constexpr (N % 16 >= 8) a1 += F32x4::load(taps + k + 4) * F32x4::loadu(x + k + 4);
  if constexpr (N % 16 >= 12) a2 += F32x4::load(taps + k + 8) * F32x4::loadu(x + k + 8);
  return simd::hsum((a0 + a1) + (a2 + a3));
}

// dot<88>(STEEP_H, x) where lanes 0..3 come from `first` (x[0..3]) and 84..87 from
// `tail`; x[4..83] are read from memory. Same products, same sums, same order.
inline float dot_with_ends(simd::F32x4 first, const float* x, simd::F32x4 tail) {
  using simd::F32x4;
  const float* taps = STEEP_H.data();
  F32x4 a0, a1, a2, a3;
  a0 += F32x4::load(taps) * first;
  a1 += F32x4::load(taps + 4) * F32x4::loadu(x + 4);
  a2 += F32x4::load(taps + 8) * F32x4::loadu(x + 8);
  a3 += F32x4::load(taps + 12) * F32x4::loadu(x + 12);
  for (std::size_t k = 16; k < 80; k += 16) {
    a0 += F32x4::load(taps + k) * F32x4::loadu(x + k);
    a1 += F32x4::load(taps + k + 4) * F32x4::loadu(x + k + 4);
    a2 += F32x4::load(taps + k + 8) * F32x4::loadu(x + k + 8);
    a3 += F32x4::load(taps + k + 12) * F32x4::loadu(x + k + 12);
  }
  a0 += F32x4::load(taps + 80) * F32x4::loadu(x + 80);
  a1 += F32x4::load(taps + 84) * tail;
  return simd::hsum((a0 + a1) + (a2 + a3));
}

// dot<44>(taps, x) with x[0..3] from `first`.
inline float dot44_from(const float* taps, simd::F32x4 first, const float* x) {
  using simd::F32x4;
  F32x4 a0, a1, a2, a3;
  a0 += F32x4::load(taps) * first;
  a1 += F32x4::load(taps + 4) * F32x4::loadu(x + 4);
  a2 += F32x4::load(taps + 8) * F32x4::loadu(x + 8);
  a3 += F32x4::load(taps + 12) * F32x4::loadu(x + 12);
  a0 += F32x4::load(taps + 16) * F32x4::loadu(x + 16);
  a1 += F32x4::load(taps + 20) * F32x4::loadu(x + 20);
  a2 += F32x4::load(taps + 24) * F32x4::loadu(x + 24);
  a3 += F32x4::load(taps + 28) * F32x4::loadu(x + 28);
  a0 += F32x4::load(taps + 32) * F32x4::loadu(x + 32);
  a1 += F32x4::load(taps + 36) * F32x4::loadu(x + 36);
  a2 += F32x4::load(taps + 40) * F32x4::loadu(x + 40);
  return simd::hsum((a0 + a1) + (a2 + a3));
}

// The decimator's last group: tap 84 on the oldest sample, then the three zero taps. In
// the doubled history those three read the newest samples again (`newest` lanes 0..2),
// except where the read runs into the two spare zeros (idx 83 and 84). A zero tap times
// an infinite sample is NaN, so the lanes are kept as they are read.
inline simd::F32x4 pad_lanes(simd::F32x4 oldest4, simd::F32x4 newest, std::uint64_t idx) {
  alignas(16) static constexpr std::uint32_t KEEP[3][4] = {
      {~0u, ~0u, ~0u, ~0u}, {~0u, ~0u, ~0u, 0u}, {~0u, ~0u, 0u, 0u}};
  const std::uint64_t row = idx >= STEEP_TAPS - 2 ? idx - (STEEP_TAPS - 3) : 0;
  const __m128 joined = _mm_castsi128_ps(_mm_alignr_epi8(_mm_castps_si128(newest.v), _mm_castps_si128(oldest4.v), 12));
  return simd::F32x4(_mm_and_ps(joined, _mm_load_ps(reinterpret_cast<const float*>(KEEP[row]))));
}

// One pass of `SteepDecimatorF32::process_block`: out[i] for i < count from the window
// buffer w (the pass's inputs newest first, then the 85 history entries), `at` the
// history position before the pass. The AVX2 form (call it only where the CPU has AVX2)
// keeps the four partial sums two to a register and gives the same bits.
void decimator_pass_sse(const float* w, std::size_t count, std::uint64_t at, float* out);
void decimator_pass_avx2(const float* w, std::size_t count, std::uint64_t at, float* out);

// Outputs per pass of `SteepDecimatorF32::process_block`.
inline constexpr std::size_t DECIMATOR_PASS = 64;

// The AVX2 pass over eight outputs at a time, each output in its own lane: every output
// takes the products and sums of `decimator_pass_sse` in the same order, so the bits are
// the same. count: a multiple of 8, at most DECIMATOR_PASS; in: the pass's 2 x count
// inputs in time order; newest: the 85 history entries before them, newest first (read
// as 88 floats); at: as for the other passes.
void decimator_lanes_avx2(const float* in, const float* newest, std::size_t count, std::uint64_t at, float* out);

}  // namespace detail

alignas(16) inline constexpr std::array<float, 44> STEEP_EVEN2 = detail::polyphase(0);
alignas(16) inline constexpr std::array<float, 44> STEEP_ODD2 = detail::polyphase(1);

// 2:1: two input samples in, one output sample out.
struct SteepDecimatorF32 {
  // hist[idx .. idx + 84] is the last 85 inputs, newest first. Two spare zeros at the end
  // let the padded dot product read 88 entries from any start.
  alignas(16) std::array<float, 2 * STEEP_TAPS + 2> hist{};
  std::uint64_t idx = 0;

  float process(float x0, float x1) {
    push(x0);
    push(x1);
    // The two new samples come from registers: a vector load over entries just stored
    // one at a time would wait for the stores to retire.
    const float* h = hist.data() + idx;
    // Two floats at a 4-byte boundary: an unaligned 8-byte load, not a double's.
    const __m128 older = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(h + 2)));
    const simd::F32x4 newest(_mm_movelh_ps(_mm_unpacklo_ps(_mm_set_ss(x1), _mm_set_ss(x0)), older));
    const simd::F32x4 tail = detail::pad_lanes(simd::F32x4::loadu(h + 81), newest, idx);
    return detail::dot_with_ends(newest, h, tail);
  }

  // n outputs from 2n inputs (time order): the same as n calls of `process`.
  void process_block(const float* in, float* out, std::size_t n);

  void clear() { *this = SteepDecimatorF32{}; }

 private:
  void push(float x) {
    idx = idx == 0 ? STEEP_TAPS - 1 : idx - 1;
    hist[idx] = x;
    hist[idx + STEEP_TAPS] = x;
  }
};

// 1:2: one input sample in, two output samples out (y0 first in time). Equals inserting a
// zero after every input and running the prototype at the doubled rate.
struct SteepInterpolatorF32 {
  static constexpr std::size_t LEN = 48;
  // hist[idx .. idx + 47] is the last 48 inputs, newest first.
  alignas(16) std::array<float, 2 * LEN> hist{};
  std::uint64_t idx = 0;

  struct Pair {
    float y0, y1;
  };

  Pair process(float x) {
    idx = idx == 0 ? LEN - 1 : idx - 1;
    hist[idx] = x;
    hist[idx + LEN] = x;
    const float* h = hist.data() + idx;
    // x from its register, the three before it from memory (see the decimator).
    const __m128 older = _mm_loadu_ps(h + 1);
    const __m128 xs = _mm_set1_ps(x);
    const simd::F32x4 first(_mm_shuffle_ps(_mm_shuffle_ps(xs, older, _MM_SHUFFLE(1, 0, 0, 0)), older,
                                           _MM_SHUFFLE(2, 1, 2, 0)));
    return {detail::dot44_from(STEEP_EVEN2.data(), first, h), detail::dot44_from(STEEP_ODD2.data(), first, h)};
  }

  void clear() { *this = SteepInterpolatorF32{}; }
};

}  // namespace tarsen_dsp::steep
