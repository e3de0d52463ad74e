#pragma once
// The amplitude stage over a lane group V, compiled once per instruction set
// (bank_amp_sse.cpp, bank_amp_avx2.cpp); every name sits in the instruction set's
// namespace, so the linker never mixes the copies.

#include "bank_amp.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <immintrin.h>

#ifndef QEL_AMP_ISA
#error "define QEL_AMP_ISA, the namespace of the instruction set, before including this file"
#endif

namespace qel7t_engine::bank::amp_stage {
inline namespace QEL_AMP_ISA {

namespace adsr = qel_dsp::adsr;
using adsr::Shape;

// Keeps this instruction set's inline copies of the scalar envelope tick apart.
struct IsaTag {};

// A group's lanes of byte fields (stages, alive flags) as floats from p, and back (0..255).
template <class V>
inline V load_bytes(const void* p) {
  if constexpr (sizeof(V) == 32) {
    std::uint64_t bytes;
    std::memcpy(&bytes, p, 8);
    return V(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(bytes)))));
  } else {
    std::int32_t bytes;
    std::memcpy(&bytes, p, 4);
    return V(_mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes))));
  }
}
template <class V>
inline void store_bytes(V x, void* p) {
  if constexpr (sizeof(V) == 32) {
    const __m256i s32 = _mm256_cvttps_epi32(x.v);
    const __m128i s16 = _mm_packs_epi32(_mm256_castsi256_si128(s32), _mm256_extracti128_si256(s32, 1));
    _mm_storel_epi64(static_cast<__m128i*>(p), _mm_packus_epi16(s16, s16));
  } else {
    const __m128i s32 = _mm_cvttps_epi32(x.v);
    const std::int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(s32, s32), _mm_setzero_si128()));
    std::memcpy(p, &packed, 4);
  }
}
// The lanes of x whose bits are not all zero.
template <class V>
inline int nonzero_lanes(V x) {
  if constexpr (sizeof(V) == 32) {
    const __m256i z = _mm256_cmpeq_epi32(_mm256_castps_si256(x.v), _mm256_setzero_si256());
    return ~_mm256_movemask_ps(_mm256_castsi256_ps(z)) & 0xFF;
  } else {
    const __m128i z = _mm_cmpeq_epi32(_mm_castps_si128(x.v), _mm_setzero_si128());
    return ~_mm_movemask_ps(_mm_castsi128_ps(z)) & 0xF;
  }
}
template <class V>
inline adsr::AdsrState<V> load_state(const adsr::AdsrLanes& e, std::size_t o) {
  return {V::loadu(e.level.data() + o), load_bytes<V>(e.stage.data() + o), V::loadu(e.release_step.data() + o),
          V::loadu(e.release_coef.data() + o)};
}
template <class V>
inline void store_state(const adsr::AdsrState<V>& g, adsr::AdsrLanes& e, std::size_t o) {
  g.level.storeu(e.level.data() + o);
  g.release_step.storeu(e.release_step.data() + o);
  g.release_coef.storeu(e.release_coef.data() + o);
  store_bytes(g.stage, e.stage.data() + o);
}
template <class V>
inline V changed(const adsr::AdsrState<V>& a, const adsr::AdsrState<V>& b) {
  return ((a.level ^ b.level) | (a.stage ^ b.stage)) | ((a.release_step ^ b.release_step) | (a.release_coef ^ b.release_coef));
}

// Lanes that move by at most this many run lane by lane once the first frame has shown
// the others at a fixed point: a lane's frame alone takes about half the instructions of
// a frame of the group's steps.
inline constexpr int SPARSE_LANES = 1;

// Frames [f0, f1) of one lane's envelope, a stage at a time, each frame's level into
// `level`; returns the first frame after whose step it is Idle (f1 if none). Idle lasts
// the block: only a trigger leaves it.
template <Shape S, bool DOWN>
[[gnu::always_inline]] inline std::size_t envelope_frames(adsr::AdsrCore& e, float* level, std::size_t f0, std::size_t f1) {
  using adsr::Stage;
  std::size_t f = f0, idle_from = f1;
  const auto stay = [&](auto stage) __attribute__((always_inline)) {
    constexpr Stage ST = decltype(stage)::value;
    do {
      adsr::tick_in<S, ST, IsaTag>(e, DOWN);
      level[f++] = e.level;
    } while (f < f1 && e.stage == ST);
    if (e.stage == Stage::Idle) idle_from = f - 1;
  };
  while (f < f1) {
    switch (e.stage) {
      case Stage::Idle:
        if (f == f0) idle_from = f0;
        for (; f < f1; ++f) level[f] = e.level;
        break;
      case Stage::Attack:
        stay(std::integral_constant<Stage, Stage::Attack>{});
        break;
      case Stage::Decay:
        stay(std::integral_constant<Stage, Stage::Decay>{});
        break;
      case Stage::Sustain:
        stay(std::integral_constant<Stage, Stage::Sustain>{});
        break;
      case Stage::Release:
        stay(std::integral_constant<Stage, Stage::Release>{});
        break;
    }
  }
  return idle_from;
}

// Frames [f0, f1) of lane i on its own, the scalar twin of a lane of the group's frames
// (the same operations in the same order), its amplitude into column i of `block_amp`.
// The envelopes go first, as they depend on nothing the rest of a frame changes.
template <Shape S1, Shape S2, bool AmpGate>
void lane_frames(const Inputs& c, std::size_t i, std::size_t f0, std::size_t f1) {
  RenderBank& rb = *c.rb;
  // Lane i of each envelope, read in place (i < 8 here).
  adsr::AdsrCore e1 = rb.env1.at(i), e2 = rb.env2.at(i);
  float fade = rb.end_fade[i], sm = rb.amp_smooth[i];
  bool alive = c.alive[i];
  const float gate = c.gate[i];
  const bool down = gate > 0.0f;
  const float st = c.amp_static[i], w1 = c.env1_weight[i], w2 = c.env2_weight[i];
  const float coef = c.coef_fast, end_step = c.end_step;
  const bool to_amp1 = c.env1_to_amp, to_amp2 = c.env2_to_amp;
  std::array<float, RenderBank::MAX_FRAMES> l1, l2;
  // One lane of the group's operations in the low float of a register (the group's max and
  // min as maxss and minss), so that no value is moved in and out of one.
  const __m128 zero = _mm_setzero_ps(), one = _mm_set_ss(1.0f);
  const __m128 st_v = _mm_set_ss(st), w1_v = _mm_set_ss(w1), w2_v = _mm_set_ss(w2), coef_v = _mm_set_ss(coef);
  __m128 sm_v = _mm_set_ss(sm);
  // Frame f's smoother step, then its amplitude before the fade.
  const auto amp_at = [&](std::size_t f) __attribute__((always_inline)) {
    sm_v = _mm_add_ss(sm_v, _mm_mul_ss(_mm_sub_ss(st_v, sm_v), coef_v));
    if constexpr (AmpGate) {
      return _mm_set_ss(gate);
    } else {
      const __m128 e1 = _mm_min_ss(_mm_max_ss(_mm_load_ss(l1.data() + f), zero), one);
      const __m128 e2 = _mm_min_ss(_mm_max_ss(_mm_load_ss(l2.data() + f), zero), one);
      return _mm_max_ss(_mm_add_ss(_mm_add_ss(sm_v, _mm_mul_ss(w1_v, e1)), _mm_mul_ss(w2_v, e2)), zero);
    }
  };
  // The gate holds for the block: one loop for each, the tests on it folded away.
  const auto run = [&](auto held) __attribute__((always_inline)) {
    constexpr bool DOWN = decltype(held)::value;
    const std::size_t idle1 = envelope_frames<S1, DOWN>(e1, l1.data(), f0, f1);
    const std::size_t idle2 = envelope_frames<S2, DOWN>(e2, l2.data(), f0, f1);
    if constexpr (DOWN) {
      // A held key leaves the lane alive, and its fade at 1 after the first frame: a * 1 is a.
      if (alive) {
        if (f0 < f1) {
          _mm_store_ss(&rb.block_amp[f0][i], _mm_mul_ss(amp_at(f0), _mm_set_ss(fade)));
          fade = 1.0f;
        }
        for (std::size_t f = f0 + 1; f < f1; ++f) _mm_store_ss(&rb.block_amp[f][i], amp_at(f));
      } else {
        for (std::size_t f = f0; f < f1; ++f) {
          amp_at(f);
          rb.block_amp[f][i] = 0.0f;
        }
      }
    } else {
      for (std::size_t f = f0; f < f1; ++f) {
        const float a = _mm_cvtss_f32(amp_at(f));
        rb.block_amp[f][i] = alive ? a * fade : 0.0f;
        const bool busy = (to_amp1 && f < idle1) || (to_amp2 && f < idle2);
        if (alive && !busy) {
          fade = fade - end_step;
          if (fade <= 0.0f) {
            alive = false;
            fade = 1.0f;
          }
        }
      }
    }
  };
  if (down) run(std::true_type{});
  else run(std::false_type{});
  const auto put = [i](adsr::AdsrLanes& lanes, const adsr::AdsrCore& e) {
    lanes.level[i] = e.level;
    lanes.stage[i] = e.stage;
    lanes.release_step[i] = e.release_step;
    lanes.release_coef[i] = e.release_coef;
  };
  put(rb.env1, e1);
  put(rb.env2, e2);
  rb.end_fade[i] = fade;
  rb.amp_smooth[i] = _mm_cvtss_f32(sm_v);
  c.alive[i] = alive;
}

// One frame's step of Amp weight glides g toward 0, as `gain_glide::step`: landing on 0
// within 1e-6 or where the step no longer moves it.
template <class V>
[[gnu::always_inline]] inline V glide_step(V g, V coef) {
  const V zero(0.0f);
  const V next = g + (zero - g) * coef;
  return select((abs(next) < V(1e-6f)) | eq(next, g), zero, next);
}

template <class V, Shape S1, Shape S2, bool Held, bool AmpGate, bool Glide = false>
void frames(const Inputs& c, std::size_t f0, std::size_t f1) {
  static_assert(!Glide || (!Held && !AmpGate));
  constexpr std::size_t W = sizeof(V) / sizeof(float);
  RenderBank& rb = *c.rb;
  const V zero(0.0f), one(1.0f), all = zero >= zero;
  const V to_amp1 = c.env1_to_amp ? all : zero, to_amp2 = c.env2_to_amp ? all : zero;
  const V coef(c.coef_fast), end_step(c.end_step);
  static_assert(sizeof(bool) == 1);
  for (std::size_t g = 0; g < 8; g += W) {
    const auto group_bit = static_cast<std::uint8_t>(1u << (g / W));
    if (!Held && (c.settled_groups & group_bit) != 0) {
      // An earlier run of the block showed the other lanes at their fixed point.
      const V row = V::loadu(rb.block_amp[f0 - 1].data() + g);
      for (std::size_t h = f0; h < f1; ++h) row.storeu(rb.block_amp[h].data() + g);
      for (unsigned m = (c.moving >> g) & ((1u << W) - 1); m != 0; m &= m - 1)
        lane_frames<S1, S2, AmpGate>(c, g + static_cast<std::size_t>(std::countr_zero(m)), f0, f1);
      continue;
    }
    const V gate = V::loadu(c.gate.data() + g);
    const V down = gate > zero;
    V alive = load_bytes<V>(c.alive + g) > zero;
    adsr::AdsrState<V> e1 = load_state<V>(rb.env1, g), e2 = load_state<V>(rb.env2, g);
    const auto k1 = adsr::AdsrCoefs<V>::template load<S1>(rb.env1, g);
    const auto k2 = adsr::AdsrCoefs<V>::template load<S2>(rb.env2, g);
    V fade = V::loadu(rb.end_fade.data() + g), sm = V::loadu(rb.amp_smooth.data() + g);
    const V st = V::loadu(c.amp_static.data() + g);
    const V w1 = V::loadu(c.env1_weight.data() + g), w2 = V::loadu(c.env2_weight.data() + g);
    V glide1 = zero, glide2 = zero, glide_coef = zero;
    if constexpr (Glide) {
      glide1 = V::loadu(rb.amp_glide1.data() + g);
      glide2 = V::loadu(rb.amp_glide2.data() + g);
      glide_coef = V(rb.coef_glide);
    }
    const auto frame = [&](std::size_t f) __attribute__((always_inline)) {
      if constexpr (!Held) {
        adsr::step<S1>(rb.env1, g, k1, down, e1);
        adsr::step<S2>(rb.env2, g, k2, down, e2);
      }
      const V l1 = Held ? e1.level : clamp(e1.level, zero, one);
      const V l2 = Held ? e2.level : clamp(e2.level, zero, one);
      sm = sm + (st - sm) * coef;
      V a;
      if constexpr (AmpGate) {
        a = gate;
      } else if constexpr (Glide) {
        glide1 = glide_step(glide1, glide_coef);
        glide2 = glide_step(glide2, glide_coef);
        a = max((sm + (w1 + glide1) * l1) + (w2 + glide2) * l2, zero);
      } else {
        a = max((sm + w1 * l1) + w2 * l2, zero);
      }
      keep(alive, a * fade).storeu(rb.block_amp[f].data() + g);
      if constexpr (!Held) {
        // A lane ends 8 ms after its gate and every envelope on the amplitude have ended.
        const V busy = (to_amp1 & ne(e1.stage, zero)) | (to_amp2 & ne(e2.stage, zero));
        fade = select(alive & down, one, fade);
        const V fading = andnot(down | busy, alive);
        const V next = fade - end_step;
        fade = select(fading, next, fade);
        const V ended = fading & (next <= zero);
        alive = andnot(ended, alive);
        fade = select(ended, one, fade);
      }
    };
    std::size_t f = f0;
    if constexpr (!Held && !Glide) {
      // A frame is the same map of the lanes' state in every frame of the run, lane by
      // lane: a lane it leaves bit for bit unchanged stays so, and writes the same
      // amplitude in every frame. Where few lanes move, they run alone.
      if (f < f1 && (c.busy_groups & group_bit) == 0 && !rb.force_per_frame) {
        const adsr::AdsrState<V> was1 = e1, was2 = e2;
        const V was_fade = fade, was_sm = sm, was_alive = alive;
        frame(f++);
        const int moving = nonzero_lanes((changed(e1, was1) | changed(e2, was2)) |
                                         (((fade ^ was_fade) | (sm ^ was_sm)) | (alive ^ was_alive)));
        if (std::popcount(static_cast<unsigned>(moving)) <= SPARSE_LANES) {
          store_state(e1, rb.env1, g);
          store_state(e2, rb.env2, g);
          fade.storeu(rb.end_fade.data() + g);
          sm.storeu(rb.amp_smooth.data() + g);
          store_bytes(alive & one, c.alive + g);
          const V row = V::loadu(rb.block_amp[f0].data() + g);
          for (std::size_t h = f; h < f1; ++h) row.storeu(rb.block_amp[h].data() + g);
          for (int m = moving; m != 0; m &= m - 1)
            lane_frames<S1, S2, AmpGate>(c, g + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(m))), f, f1);
          c.settled_groups |= group_bit;
          c.moving = static_cast<std::uint8_t>(c.moving | moving << g);
          continue;
        }
        c.busy_groups |= group_bit;
      }
    }
    for (; f < f1; ++f) frame(f);
    sm.storeu(rb.amp_smooth.data() + g);
    if constexpr (Glide) {
      glide1.storeu(rb.amp_glide1.data() + g);
      glide2.storeu(rb.amp_glide2.data() + g);
    }
    if constexpr (!Held) {
      store_state(e1, rb.env1, g);
      store_state(e2, rb.env2, g);
      fade.storeu(rb.end_fade.data() + g);
      store_bytes(alive & one, c.alive + g);
    }
  }
}

template <class V, Shape S1, Shape S2>
Body pick_gates(bool held, bool amp_gate, bool glide) {
  if (glide && !held && !amp_gate) return &frames<V, S1, S2, false, false, true>;
  if (held) return amp_gate ? &frames<V, S1, S2, true, true> : &frames<V, S1, S2, true, false>;
  return amp_gate ? &frames<V, S1, S2, false, true> : &frames<V, S1, S2, false, false>;
}
template <class V>
Body pick_body(Shape s1, Shape s2, bool held, bool amp_gate, bool glide) {
  if (s1 == Shape::Exponential)
    return s2 == Shape::Exponential ? pick_gates<V, Shape::Exponential, Shape::Exponential>(held, amp_gate, glide)
                                    : pick_gates<V, Shape::Exponential, Shape::Linear>(held, amp_gate, glide);
  return s2 == Shape::Exponential ? pick_gates<V, Shape::Linear, Shape::Exponential>(held, amp_gate, glide)
                                  : pick_gates<V, Shape::Linear, Shape::Linear>(held, amp_gate, glide);
}

}  // namespace QEL_AMP_ISA
}  // namespace qel7t_engine::bank::amp_stage
