#pragma once
// A group of four 32-bit floats over SSE (x86-64-v2: SSE4.1 blends, floor and round).
//
// Voice state is kept as structure of arrays over eight lanes, worked as two groups.
// Every operation is one instruction or a short fixed sequence with the same result in
// each lane as the scalar code it replaces, so a kernel's scalar twin gives the same bits
// (no reciprocal or rsqrt estimates, no fused multiply-add).
//
// Masks are groups whose lanes are all ones (true) or all zeros (false), as the
// comparisons return them; `select` and the bitwise operators take them.
//
// Header only; nothing here allocates, locks or branches on data.

#include <immintrin.h>

#include <cstdint>

namespace tarsen_dsp::simd {

struct F32x4 {
  __m128 v;

  F32x4() : v(_mm_setzero_ps()) {}
  explicit F32x4(__m128 x) : v(x) {}
  // All four lanes at x.
  explicit F32x4(float x) : v(_mm_set1_ps(x)) {}

  // Lane 0 first.
  static F32x4 of(float l0, float l1, float l2, float l3) { return F32x4(_mm_setr_ps(l0, l1, l2, l3)); }
  // p aligned to 16 bytes.
  static F32x4 load(const float* p) { return F32x4(_mm_load_ps(p)); }
  static F32x4 loadu(const float* p) { return F32x4(_mm_loadu_ps(p)); }
  void store(float* p) const { _mm_store_ps(p, v); }
  void storeu(float* p) const { _mm_storeu_ps(p, v); }

  float lane(int i) const {
    alignas(16) float out[4];
    _mm_store_ps(out, v);
    return out[i & 3];
  }

  F32x4& operator+=(F32x4 o) { v = _mm_add_ps(v, o.v); return *this; }
  F32x4& operator-=(F32x4 o) { v = _mm_sub_ps(v, o.v); return *this; }
  F32x4& operator*=(F32x4 o) { v = _mm_mul_ps(v, o.v); return *this; }
  F32x4& operator/=(F32x4 o) { v = _mm_div_ps(v, o.v); return *this; }
};

inline F32x4 operator+(F32x4 a, F32x4 b) { return F32x4(_mm_add_ps(a.v, b.v)); }
inline F32x4 operator-(F32x4 a, F32x4 b) { return F32x4(_mm_sub_ps(a.v, b.v)); }
inline F32x4 operator*(F32x4 a, F32x4 b) { return F32x4(_mm_mul_ps(a.v, b.v)); }
inline F32x4 operator/(F32x4 a, F32x4 b) { return F32x4(_mm_div_ps(a.v, b.v)); }
// Sign flip, as scalar unary minus (also on zeros and NaN).
inline F32x4 operator-(F32x4 a) { return F32x4(_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))); }

// Bitwise, for masks and sign tricks.
inline F32x4 operator&(F32x4 a, F32x4 b) { return F32x4(_mm_and_ps(a.v, b.v)); }
inline F32x4 operator|(F32x4 a, F32x4 b) { return F32x4(_mm_or_ps(a.v, b.v)); }
inline F32x4 operator^(F32x4 a, F32x4 b) { return F32x4(_mm_xor_ps(a.v, b.v)); }
// (not a) and b.
inline F32x4 andnot(F32x4 a, F32x4 b) { return F32x4(_mm_andnot_ps(a.v, b.v)); }

// Comparisons give masks; every comparison with NaN is false except `ne`.
inline F32x4 operator<(F32x4 a, F32x4 b) { return F32x4(_mm_cmplt_ps(a.v, b.v)); }
inline F32x4 operator<=(F32x4 a, F32x4 b) { return F32x4(_mm_cmple_ps(a.v, b.v)); }
inline F32x4 operator>(F32x4 a, F32x4 b) { return F32x4(_mm_cmpgt_ps(a.v, b.v)); }
inline F32x4 operator>=(F32x4 a, F32x4 b) { return F32x4(_mm_cmpge_ps(a.v, b.v)); }
inline F32x4 eq(F32x4 a, F32x4 b) { return F32x4(_mm_cmpeq_ps(a.v, b.v)); }
inline F32x4 ne(F32x4 a, F32x4 b) { return F32x4(_mm_cmpneq_ps(a.v, b.v)); }

// mask ? a : b, lane by lane.
inline F32x4 select(F32x4 mask, F32x4 a, F32x4 b) { return F32x4(_mm_blendv_ps(b.v, a.v, mask.v)); }
// mask ? a : 0.
inline F32x4 keep(F32x4 mask, F32x4 a) { return mask & a; }
// Bit i set when lane i's sign bit is set (for masks: lane i true).
inline int movemask(F32x4 mask) { return _mm_movemask_ps(mask.v); }
inline bool any(F32x4 mask) { return movemask(mask) != 0; }
inline bool all(F32x4 mask) { return movemask(mask) == 0xF; }

// As the SSE instructions: when a lane of either operand is NaN, the lane of b is
// returned. Use fmin/fmax where NaN must yield the other operand.
inline F32x4 min(F32x4 a, F32x4 b) { return F32x4(_mm_min_ps(a.v, b.v)); }
inline F32x4 max(F32x4 a, F32x4 b) { return F32x4(_mm_max_ps(a.v, b.v)); }
// std::fmin / std::fmax per lane: a NaN lane yields the other operand.
inline F32x4 fmin(F32x4 a, F32x4 b) { return select(ne(a, a), b, min(b, a)); }
inline F32x4 fmax(F32x4 a, F32x4 b) { return select(ne(a, a), b, max(b, a)); }
// lo <= x <= hi; a NaN lane gives lo (max passes its second operand on NaN).
inline F32x4 clamp(F32x4 x, F32x4 lo, F32x4 hi) { return min(max(x, lo), hi); }

inline F32x4 abs(F32x4 a) { return F32x4(_mm_andnot_ps(_mm_set1_ps(-0.0f), a.v)); }
inline F32x4 sqrt(F32x4 a) { return F32x4(_mm_sqrt_ps(a.v)); }
inline F32x4 floor(F32x4 a) { return F32x4(_mm_floor_ps(a.v)); }
inline F32x4 ceil(F32x4 a) { return F32x4(_mm_ceil_ps(a.v)); }
// Toward zero, as std::trunc.
inline F32x4 trunc(F32x4 a) { return F32x4(_mm_round_ps(a.v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC)); }
// To nearest, ties to even, as std::nearbyint in the default rounding mode.
inline F32x4 round_even(F32x4 a) { return F32x4(_mm_round_ps(a.v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)); }
// Sign of b on the magnitude of a, as std::copysign.
inline F32x4 copysign(F32x4 a, F32x4 b) {
  const __m128 sign = _mm_set1_ps(-0.0f);
  return F32x4(_mm_or_ps(_mm_andnot_ps(sign, a.v), _mm_and_ps(sign, b.v)));
}
// True where the lane is neither infinite nor NaN.
inline F32x4 is_finite(F32x4 a) { return abs(a) <= F32x4(3.40282347e38f); }

// Sum of the four lanes, added as ((l0 + l1) + (l2 + l3)).
inline float hsum(F32x4 a) {
  const __m128 pairs = _mm_add_ps(a.v, _mm_movehl_ps(a.v, a.v));  // l0+l2, l1+l3
  return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

// Four 32-bit signed integers, for index and exponent-bit work.
struct I32x4 {
  __m128i v;

  I32x4() : v(_mm_setzero_si128()) {}
  explicit I32x4(__m128i x) : v(x) {}
  explicit I32x4(std::int32_t x) : v(_mm_set1_epi32(x)) {}
  static I32x4 of(std::int32_t l0, std::int32_t l1, std::int32_t l2, std::int32_t l3) {
    return I32x4(_mm_setr_epi32(l0, l1, l2, l3));
  }
  std::int32_t lane(int i) const {
    alignas(16) std::int32_t out[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(out), v);
    return out[i & 3];
  }
};

inline I32x4 operator+(I32x4 a, I32x4 b) { return I32x4(_mm_add_epi32(a.v, b.v)); }
inline I32x4 operator-(I32x4 a, I32x4 b) { return I32x4(_mm_sub_epi32(a.v, b.v)); }
inline I32x4 operator&(I32x4 a, I32x4 b) { return I32x4(_mm_and_si128(a.v, b.v)); }
inline I32x4 shift_left(I32x4 a, int n) { return I32x4(_mm_slli_epi32(a.v, n)); }

// Truncating conversion; lanes outside the int32 range (and NaN) give INT32_MIN, so
// callers clamp first where input can reach that.
inline I32x4 to_int_trunc(F32x4 a) { return I32x4(_mm_cvttps_epi32(a.v)); }
inline F32x4 to_float(I32x4 a) { return F32x4(_mm_cvtepi32_ps(a.v)); }
// Same bits, other type.
inline F32x4 bits_as_float(I32x4 a) { return F32x4(_mm_castsi128_ps(a.v)); }
inline I32x4 bits_as_int(F32x4 a) { return I32x4(_mm_castps_si128(a.v)); }

// Eight voice lanes as two groups, lanes 0-3 then 4-7.
inline constexpr int LANES = 8;
inline constexpr int GROUPS = 2;

}  // namespace tarsen_dsp::simd
