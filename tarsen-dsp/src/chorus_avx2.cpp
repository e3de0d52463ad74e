// The chorus's settled blocks in AVX2, stage by stage over chunks of up to 32 frames:
// the modulation of eight frames at a time; the input filters of both lines in one
// eight-lane group, frame by frame; the saturators of eight frames at a time and the
// stores; the reads, allpasses, output filters and tone filters frame by frame; the mix of
// eight frames at a time. Every value takes the operations of `modulate` and
// `ModDelayLine::process` in the same order, so the bits are the frame path's.
//
// Compiled with -mavx2 and without FMA (see the CMake file), run only where the CPU has
// AVX2. Only intrinsics, local helpers and templates instantiated for the eight-lane type
// here: an inline function of a shared header compiled with AVX2 could be the copy the
// linker keeps for the SSE code too.
#include "tarsen-dsp/fx/chorus.h"
#include "tarsen-dsp/simd_avx2.h"

#include <immintrin.h>

#include <cstdint>
#include <limits>

namespace tarsen_dsp::fx::chorus {

namespace {

using simd::F32x8;

// Frames per chunk: the stages' scratch arrays hold this many.
constexpr std::size_t CHUNK = 32;

// The left line's four lanes low, the right's high.
[[gnu::always_inline]] inline F32x8 halves(__m128 l, __m128 r) { return F32x8(_mm256_set_m128(r, l)); }
[[gnu::always_inline]] inline F32x8 halves(float l, float r) { return halves(_mm_set1_ps(l), _mm_set1_ps(r)); }

// Exactly as a scalar conversion of each unsigned lane: both halves convert exactly, and
// their sum is rounded once.
[[gnu::always_inline]] inline F32x8 unsigned_to_float(__m256i u) {
  const __m256 hi = _mm256_cvtepi32_ps(_mm256_srli_epi32(u, 16));
  const __m256 lo = _mm256_cvtepi32_ps(_mm256_and_si256(u, _mm256_set1_epi32(0xFFFF)));
  return F32x8(hi) * F32x8(65536.0f) + F32x8(lo);
}

// All-ones in lanes below `count`.
[[gnu::always_inline]] inline __m256i lanes_below(std::size_t count) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(std::int32_t(count)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// The hiss generator's step in the low 64-bit lane: the vector shifts leave their source,
// which saves the copies the general registers' shifts need.
[[gnu::always_inline]] inline __m128i xorshift64(__m128i x) {
  x = _mm_xor_si128(x, _mm_slli_epi64(x, 13));
  x = _mm_xor_si128(x, _mm_srli_epi64(x, 7));
  return _mm_xor_si128(x, _mm_slli_epi64(x, 17));
}
[[gnu::always_inline]] inline float signed_unit(__m128i x) { return float(_mm_cvtsi128_si64(x)) * 0x1p-63f; }

// Both walks' values for the next `n` frames (whole groups of eight written), over runs
// in which neither walk draws.
void walk_values(RandomWalk& wl, RandomWalk& wr, float* gl, float* gr, std::size_t n) {
  const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  for (std::size_t i = 0; i < n;) {
    if (wl.count == 0) wl.draw();
    if (wr.count == 0) wr.draw();
    const std::uint32_t count = wl.count > wr.count ? wl.count : wr.count;
    const std::size_t seg = 64 - count < n - i ? 64 - count : n - i;
    const F32x8 prev_l(wl.prev), span_l(wl.next - wl.prev), prev_r(wr.prev), span_r(wr.next - wr.prev);
    __m256i count_l = _mm256_add_epi32(_mm256_set1_epi32(std::int32_t(wl.count)), iota);
    __m256i count_r = _mm256_add_epi32(_mm256_set1_epi32(std::int32_t(wr.count)), iota);
    for (std::size_t j = 0; j < seg; j += 8) {
      (prev_l + (F32x8(_mm256_cvtepi32_ps(count_l)) * F32x8(0.015625f)) * span_l).storeu(gl + i + j);
      (prev_r + (F32x8(_mm256_cvtepi32_ps(count_r)) * F32x8(0.015625f)) * span_r).storeu(gr + i + j);
      count_l = _mm256_add_epi32(count_l, _mm256_set1_epi32(8));
      count_r = _mm256_add_epi32(count_r, _mm256_set1_epi32(8));
    }
    wl.count = std::uint32_t((wl.count + seg) & 63);
    wr.count = std::uint32_t((wr.count + seg) & 63);
    i += seg;
  }
}

// One pole-filter step of both lines (left sections low, right high); returns the
// sections' output terms unsummed.
struct PolePair {
  F32x8 pole_re, pole_im, in_re, in_im, out_re, out_im;
  F32x8 state_re, state_im;

  PolePair(const delay_line::PoleFilter& l, const delay_line::PoleFilter& r)
      : pole_re(halves(l.pole_re.v, r.pole_re.v)),
        pole_im(halves(l.pole_im.v, r.pole_im.v)),
        in_re(halves(l.in_re.v, r.in_re.v)),
        in_im(halves(l.in_im.v, r.in_im.v)),
        out_re(halves(l.out_re.v, r.out_re.v)),
        out_im(halves(l.out_im.v, r.out_im.v)),
        state_re(halves(l.state_re.v, r.state_re.v)),
        state_im(halves(l.state_im.v, r.state_im.v)) {}

  void store(delay_line::PoleFilter& l, delay_line::PoleFilter& r) const {
    l.state_re.v = _mm256_castps256_ps128(state_re.v);
    r.state_re.v = _mm256_extractf128_ps(state_re.v, 1);
    l.state_im.v = _mm256_castps256_ps128(state_im.v);
    r.state_im.v = _mm256_extractf128_ps(state_im.v, 1);
  }

  [[gnu::always_inline]] F32x8 step(F32x8 x) {
    const F32x8 re = pole_re * state_re - pole_im * state_im + in_re * x;
    const F32x8 im = pole_re * state_im + pole_im * state_re + in_im * x;
    state_re = re;
    state_im = im;
    return out_re * re - out_im * im;
  }
};

// As std::isnormal(x) ? x : 0 per lane.
[[gnu::always_inline]] inline __m256 normal_or_zero(__m256 x) {
  const F32x8 mag = simd::abs(F32x8(x));
  return ((mag >= F32x8(0x1p-126f)) & (mag <= F32x8(3.40282347e38f)) & F32x8(x)).v;
}

}  // namespace

void StereoChorus::settled_block_avx2(float* left, float* right, std::size_t n, float dry, float wet) {
  delay_line::ModDelayLine& ll = left_;
  delay_line::ModDelayLine& rl = right_;
  PolePair in(ll.in_filter, rl.in_filter), out(ll.out_filter, rl.out_filter);
  float* const bl = ll.buffer.data();
  float* const br = rl.buffer.data();
  const std::uint64_t mask_l = ll.mask, mask_r = rl.mask;
  std::uint64_t wl = ll.write, wr = rl.write;
  const bool adaa = ll.adaa;
  float prev_f_l = ll.sat.prev_f, prev_f_r = rl.sat.prev_f;
  __m128 allpass = _mm_setr_ps(ll.allpass_state, rl.allpass_state, 0.0f, 0.0f);
  __m128 tone = _mm_setr_ps(ll.tone_state, rl.tone_state, 0.0f, 0.0f);
  const __m128 tone_coef = _mm_setr_ps(ll.tone_coef, rl.tone_coef, 0.0f, 0.0f);
  const F32x8 drive = halves(ll.drive, rl.drive);
  const F32x8 fs_l(ll.sample_rate), fs_r(rl.sample_rate);
  const F32x8 longest_l(float(mask_l + 1 - 2)), longest_r(float(mask_r + 1 - 2));
  const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const bool noise = noise_ > 0.0f, drift = drift_ > 0.0f, sweep = sweep_ > 0.0f;

  // Scratch of one chunk, frame j at index j (the saturator inputs at j + 1, after the
  // previous input). A group of eight reads lanes past the chunk's frames only where they
  // were written, or masked.
  alignas(32) float hiss_l[CHUNK], hiss_r[CHUNK];  // sqrt(d / centre) * noise
  alignas(32) float walk_l[CHUNK + 8], walk_r[CHUNK + 8];
  alignas(32) float coef[2 * CHUNK];  // allpass coefficients, left and right by frame
  alignas(32) std::int32_t at0_l[CHUNK], at1_l[CHUNK], at0_r[CHUNK], at1_r[CHUNK];
  alignas(32) float terms[8 * CHUNK];  // the input filters' output terms by frame
  alignas(32) float sat_l[CHUNK + 16], sat_r[CHUNK + 16];
  alignas(32) float wet_pairs[2 * CHUNK];  // tone outputs, left and right by frame
  sat_l[0] = ll.sat.prev_x;
  sat_r[0] = rl.sat.prev_x;

  for (std::size_t done = 0; done < n;) {
    const std::size_t k = n - done < CHUNK ? n - done : CHUNK;
    const std::size_t k8 = (k + 7) & ~std::size_t(7);
    float* const xl = left + done;
    float* const xr = right + done;

    // Modulation: LFO, sweep, hiss level, drift; then each line's read positions and
    // allpass coefficient.
    if (drift) walk_values(walk_left_, walk_right_, walk_l, walk_r, k);
    const __m256i inc = _mm256_set1_epi32(std::int32_t(phase_inc_));
    const __m256i sweep_inc = _mm256_set1_epi32(std::int32_t(sweep_inc_));
    __m256i phase = _mm256_add_epi32(_mm256_set1_epi32(std::int32_t(phase_)),
                                     _mm256_mullo_epi32(inc, _mm256_add_epi32(iota, _mm256_set1_epi32(1))));
    __m256i sweep_phase = _mm256_add_epi32(_mm256_set1_epi32(std::int32_t(sweep_phase_)),
                                           _mm256_mullo_epi32(sweep_inc, _mm256_add_epi32(iota, _mm256_set1_epi32(1))));
    const __m256i inc8 = _mm256_slli_epi32(inc, 3), sweep_inc8 = _mm256_slli_epi32(sweep_inc, 3);
    __m256i write_l = _mm256_add_epi32(_mm256_set1_epi32(std::int32_t(wl + 1)), iota);
    __m256i write_r = _mm256_add_epi32(_mm256_set1_epi32(std::int32_t(wr + 1)), iota);
    const __m256i mask_lv = _mm256_set1_epi32(std::int32_t(mask_l)), mask_rv = _mm256_set1_epi32(std::int32_t(mask_r));
    const __m256i one = _mm256_set1_epi32(1), eight = _mm256_set1_epi32(8);
    __m256i longest_read_l = _mm256_setzero_si256(), longest_read_r = _mm256_setzero_si256();
    for (std::size_t g = 0; g < k8; g += 8) {
      const F32x8 t = unsigned_to_float(phase) * F32x8(0x1p-32f);
      const F32x8 tri = simd::clamp(F32x8(4.0f) * simd::abs(t - simd::floor(t + F32x8(0.5f))) - F32x8(1.0f),
                                    F32x8(-1.0f), F32x8(1.0f));
      const F32x8 e = tri * F32x8(depth_s_);
      F32x8 dl = F32x8(CENTRE_S) + e;
      F32x8 dr = F32x8(CENTRE_S) - e;
      if (sweep) {
        const F32x8 t2 = unsigned_to_float(sweep_phase) * F32x8(0x1p-32f);
        const F32x8 v = simd::select(t2 < F32x8(0.85f), F32x8(1.0f) - F32x8(2.35294104f) * t2,
                                     (t2 - F32x8(0.85f)) * F32x8(13.3333359f) - F32x8(1.0f));
        dl = dl * (F32x8(1.0f) + F32x8(sweep_) * v);
        dr = dr * (F32x8(1.0f) + F32x8(sweep_) * v);
        sweep_phase = _mm256_add_epi32(sweep_phase, sweep_inc8);
      }
      if (noise) {
        (simd::sqrt(dl * F32x8(INV_CENTRE)) * F32x8(noise_)).storeu(hiss_l + g);
        (simd::sqrt(dr * F32x8(INV_CENTRE)) * F32x8(noise_)).storeu(hiss_r + g);
      }
      const __m256i valid = lanes_below(k - g);
      if (drift) {
        dl = dl * (F32x8(1.0f) + F32x8(drift_) * F32x8(_mm256_maskload_ps(walk_l + g, valid)));
        dr = dr * (F32x8(1.0f) + F32x8(drift_) * F32x8(_mm256_maskload_ps(walk_r + g, valid)));
      }
      F32x8 a[2];
      for (int side = 0; side < 2; ++side) {
        const F32x8 delay = side == 0 ? dl * fs_l : dr * fs_r;
        // As fmax and fmin against limits that are never NaN.
        const F32x8 d(_mm256_min_ps(_mm256_max_ps(delay.v, _mm256_setzero_ps()), (side == 0 ? longest_l : longest_r).v));
        const F32x8 whole = simd::floor(d);
        const F32x8 f = simd::clamp(d - whole, F32x8(0.001f), F32x8(0.999f));
        a[side] = (F32x8(1.0f) - f) / (F32x8(1.0f) + f);
        const __m256i back = _mm256_cvttps_epi32(whole.v);
        const __m256i at0 = _mm256_and_si256(_mm256_sub_epi32(side == 0 ? write_l : write_r, back),
                                             side == 0 ? mask_lv : mask_rv);
        const __m256i at1 = _mm256_and_si256(_mm256_sub_epi32(at0, one), side == 0 ? mask_lv : mask_rv);
        if (side == 0) {
          _mm256_store_si256(reinterpret_cast<__m256i*>(at0_l + g), at0);
          _mm256_store_si256(reinterpret_cast<__m256i*>(at1_l + g), at1);
          longest_read_l = _mm256_max_epi32(longest_read_l, _mm256_and_si256(back, valid));
        } else {
          _mm256_store_si256(reinterpret_cast<__m256i*>(at0_r + g), at0);
          _mm256_store_si256(reinterpret_cast<__m256i*>(at1_r + g), at1);
          longest_read_r = _mm256_max_epi32(longest_read_r, _mm256_and_si256(back, valid));
        }
      }
      const __m256 lo = _mm256_unpacklo_ps(a[0].v, a[1].v), hi = _mm256_unpackhi_ps(a[0].v, a[1].v);
      _mm256_store_ps(coef + 2 * g, _mm256_permute2f128_ps(lo, hi, 0x20));
      _mm256_store_ps(coef + 2 * g + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
      phase = _mm256_add_epi32(phase, inc8);
      write_l = _mm256_add_epi32(write_l, eight);
      write_r = _mm256_add_epi32(write_r, eight);
    }
    phase_ += phase_inc_ * std::uint32_t(k);
    if (sweep) sweep_phase_ += sweep_inc_ * std::uint32_t(k);

    // Input filters, frame by frame, with the hiss drawn alongside.
    if (noise) {
      __m128i rng = _mm_cvtsi64_si128(std::int64_t(noise_rng_));
      for (std::size_t j = 0; j < k; ++j) {
        rng = xorshift64(rng);
        const float a = signed_unit(rng);
        rng = xorshift64(rng);
        const float b = signed_unit(rng);
        const float in_l = xl[j] + hiss_l[j] * a, in_r = xr[j] + hiss_r[j] * b;
        in.step(halves(in_l, in_r)).storeu(terms + 8 * j);
      }
      noise_rng_ = std::uint64_t(_mm_cvtsi128_si64(rng));
    } else {
      for (std::size_t j = 0; j < k; ++j) in.step(halves(xl[j] + 0.0f, xr[j] + 0.0f)).storeu(terms + 8 * j);
    }
    for (std::size_t j = k; j < k8; ++j) F32x8().storeu(terms + 8 * j);

    // The sums of the sections' terms as ((t0 + t2) + (t1 + t3)), four frames at a time,
    // times the drive: the saturators' inputs.
    for (std::size_t j = 0; j < k8; j += 4) {
      const float* t = terms + 8 * j;
      const __m256 c0 = _mm256_loadu_ps(t), c1 = _mm256_loadu_ps(t + 8);
      const __m256 c2 = _mm256_loadu_ps(t + 16), c3 = _mm256_loadu_ps(t + 24);
      const __m256 p01 = _mm256_add_ps(_mm256_shuffle_ps(c0, c1, 0x44), _mm256_shuffle_ps(c0, c1, 0xEE));
      const __m256 p23 = _mm256_add_ps(_mm256_shuffle_ps(c2, c3, 0x44), _mm256_shuffle_ps(c2, c3, 0xEE));
      const F32x8 v = drive * F32x8(_mm256_hadd_ps(p01, p23));
      _mm_storeu_ps(sat_l + 1 + j, _mm256_castps256_ps128(v.v));
      _mm_storeu_ps(sat_r + 1 + j, _mm256_extractf128_ps(v.v, 1));
    }

    // Saturators and stores, then reads and output filters, over runs short enough that
    // no read finds a sample of a later frame of the run: whole chunks, unless a line is
    // read almost a whole buffer back.
    std::uint64_t longest_back = 0;
    {
      alignas(32) std::int32_t m[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(m), _mm256_max_epi32(longest_read_l, longest_read_r));
      for (std::int32_t v : m) longest_back = std::uint64_t(v) > longest_back ? std::uint64_t(v) : longest_back;
    }
    const std::uint64_t shortest_len = (mask_l < mask_r ? mask_l : mask_r) + 1;
    const std::size_t run = std::size_t(shortest_len - 1 - longest_back);

    for (std::size_t c = 0; c < k;) {
      const std::size_t m = k - c < run ? k - c : run;
      for (int side = 0; side < 2; ++side) {
        float* const v = side == 0 ? sat_l : sat_r;
        float* const buf = side == 0 ? bl : br;
        const std::uint64_t mask = side == 0 ? mask_l : mask_r;
        const std::uint64_t w = side == 0 ? wl : wr;
        float& prev_f = side == 0 ? prev_f_l : prev_f_r;
        const float gain = side == 0 ? ll.out_gain : rl.out_gain;
        for (std::size_t j = c; j < c + m; j += 8) {
          const std::size_t count = c + m - j < 8 ? c + m - j : 8;
          // Past the chunk's frames only in a split chunk's last group.
          const __m256i valid = lanes_below(count);
          const F32x8 x(count == 8 ? _mm256_loadu_ps(v + 1 + j) : _mm256_maskload_ps(v + 1 + j, valid));
          F32x8 y;
          if (!adaa) {
            y = adaa::pade_tanh_hard_lanes(x);
          } else {
            const F32x8 xp(count == 8 ? _mm256_loadu_ps(v + j) : _mm256_maskload_ps(v + j, valid));
            const F32x8 half(0.5f);
            const F32x8 series = (simd::abs(x) < half) & (simd::abs(xp) < half);
            if (simd::movemask(series | F32x8(_mm256_castsi256_ps(_mm256_xor_si256(valid, _mm256_set1_epi32(-1))))) ==
                0xFF) {
              y = adaa::AdaaTanh::near_zero(x, xp);
              prev_f = std::numeric_limits<float>::quiet_NaN();
            } else {
              alignas(32) float s[8];
              adaa::AdaaTanh sat{v[j], prev_f};
              saturate_frames(sat, v + 1 + j, s, count);
              prev_f = sat.prev_f;
              y = F32x8::loadu(s);
            }
          }
          y = y * F32x8(gain);
          const std::uint64_t at = (w + 1 + j) & mask;
          if (count == 8 && at + 8 <= mask + 1) {
            y.storeu(buf + at);
          } else {
            alignas(32) float s[8];
            y.storeu(s);
            for (std::size_t i = 0; i < count; ++i) buf[(at + i) & mask] = s[i];
          }
        }
      }

      for (std::size_t j = c; j < c + m; ++j) {
        const __m128 x0 = _mm_insert_ps(_mm_load_ss(bl + at0_l[j]), _mm_load_ss(br + at0_r[j]), 0x10);
        const __m128 x1 = _mm_insert_ps(_mm_load_ss(bl + at1_l[j]), _mm_load_ss(br + at1_r[j]), 0x10);
        const __m128 a = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(coef + 2 * j)));
        allpass = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(x0, allpass), a), x1);
        const F32x8 y(_mm256_permutevar8x32_ps(_mm256_castps128_ps256(allpass), _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1)));
        const __m256 t = out.step(y).v;
        const __m256 s = _mm256_add_ps(t, _mm256_permute_ps(t, 0x4E));
        const __m256 o = _mm256_add_ps(s, _mm256_permute_ps(s, 0xB1));
        const __m128 o2 = _mm_unpacklo_ps(_mm256_castps256_ps128(o), _mm256_extractf128_ps(o, 1));
        tone = _mm_add_ps(tone, _mm_mul_ps(_mm_sub_ps(o2, tone), tone_coef));
        _mm_store_sd(reinterpret_cast<double*>(wet_pairs + 2 * j), _mm_castps_pd(tone));
      }
      c += m;
    }
    for (std::size_t j = k; j < k8; ++j) _mm_store_sd(reinterpret_cast<double*>(wet_pairs + 2 * j), _mm_setzero_pd());
    sat_l[0] = sat_l[k];
    sat_r[0] = sat_r[k];
    wl = (wl + k) & mask_l;
    wr = (wr + k) & mask_r;

    // Mix: a tone output that is zero, subnormal, infinite or NaN counts as 0.
    for (std::size_t g = 0; g < k8; g += 8) {
      __m256 w0 = _mm256_load_ps(wet_pairs + 2 * g), w1 = _mm256_load_ps(wet_pairs + 2 * g + 8);
      w0 = normal_or_zero(w0);
      w1 = normal_or_zero(w1);
      const __m256 wet_l = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(w0, w1, 0x88)), 0xD8));
      const __m256 wet_r = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(w0, w1, 0xDD)), 0xD8));
      const __m256i valid = lanes_below(k - g);
      const F32x8 in_l(_mm256_maskload_ps(xl + g, valid)), in_r(_mm256_maskload_ps(xr + g, valid));
      _mm256_maskstore_ps(xl + g, valid, (F32x8(dry) * in_l + F32x8(wet) * F32x8(wet_l)).v);
      _mm256_maskstore_ps(xr + g, valid, (F32x8(dry) * in_r + F32x8(wet) * F32x8(wet_r)).v);
    }
    done += k;
  }

  in.store(ll.in_filter, rl.in_filter);
  out.store(ll.out_filter, rl.out_filter);
  if (adaa) {
    ll.sat.prev_x = sat_l[0];
    rl.sat.prev_x = sat_r[0];
    ll.sat.prev_f = prev_f_l;
    rl.sat.prev_f = prev_f_r;
  }
  ll.allpass_state = _mm_cvtss_f32(allpass);
  rl.allpass_state = _mm_cvtss_f32(_mm_shuffle_ps(allpass, allpass, 1));
  ll.tone_state = _mm_cvtss_f32(tone);
  rl.tone_state = _mm_cvtss_f32(_mm_shuffle_ps(tone, tone, 1));
  ll.write = wl;
  rl.write = wr;
}

}  // namespace tarsen_dsp::fx::chorus
