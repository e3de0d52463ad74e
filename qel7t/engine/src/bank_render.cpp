// One control block of a render bank: the control-rate values, the per-frame envelopes
// and amplitudes, the oversampled sources, the ladder and the lane output.
//
// The block runs stage by stage: every frame's sources into `block_x` (with the frame's
// amplitude and pan gains beside them), then the ladder over the whole block, then the
// panned sum. Each stage sees the lane state of its own frame, so the result is that of
// a frame-by-frame loop, and a layer can advance the ladders of its banks together.

#include <quillframe-bridge/check.h>
#include <tarsen-dsp/simd.h>
#include <tarsen-dsp/simd_isa.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "qel7t-engine/bank.h"
#include "qel7t-engine/bank_control.h"
#include "qel7t-engine/block_params.h"
#include "qel7t-engine/qel_core_matrix/eval.h"
#include "qel7t-engine/qel_dsp/fast_exp2.h"
#include "qel7t-engine/qel_dsp/min_max.h"
#include "qel7t-engine/qel_dsp/sources.h"
#include "bank_amp.h"
#include "bank_control_body.h"
#include "bank_osc.h"

namespace qel7t_engine::bank {
namespace {

namespace eval = qel_core_matrix::eval;
using qel_core_matrix::slot::ModDest;
using qel_dsp::adsr::Shape;
using qel_dsp::adsr::Stage;
using qel_dsp::poly::Wave;
using tarsen_dsp::simd::F32x4;

constexpr float NOTE0_HZ = 8.1757994f;
constexpr float SQRT2 = 1.4142135f;
constexpr float QUARTER_PI = 0.78539816f;

enum class Mode : std::uint8_t { Off = 0, Sync = 1, Fm = 2, Ring1 = 3, Ring2 = 4 };
constexpr float SWEEP_GAIN1[5] = {1.0f, 1.0f, 0.0f, 1.0f, 1.0f};
constexpr float SWEEP_GAIN2[5] = {1.0f, 0.0f, 1.0f, 1.0f, 1.0f};

// Each lane's control values, eight lanes apiece.
struct LaneControls {
  alignas(16) Lanes pwm1, pwm2, pitch1, pitch2, pitch_mod, sweep, xmod_amt, pan, amp_static;
};

// The control-rate stage's results for the sample loop (working values of one call).
struct Work {
  LaneControls control;
  alignas(16) Lanes keys;  // the lanes' glided keys
  alignas(16) Lanes width1, width2, depth, pan_l, pan_r;
  std::array<bool, 8> pwm_moving{}, pan_moving{}, xmod_moving{}, pitch_moving{};
  std::array<bool, 8> trig{};
  bool gate_on[8];
  float sweep_gain1 = 1.0f, sweep_gain2 = 1.0f;
  bool osc1_needed = false, osc2_needed = false, fm_active = false, any_xmod_moving = false;
  bool env1_to_amp = false, env2_to_amp = false;
  // An Amp weight glides; the block is held (its amplitudes step no envelope); its
  // amplitudes are stepped frame by frame, else they are `const_amp` in every frame.
  bool amp_glide = false, held = false, per_frame_amp = true;
  alignas(16) Lanes const_amp{};
  std::array<Lanes, 2> fade1, fade2, fade_sub;  // mix, gain
  bool any_fade1 = false, any_fade2 = false, any_fade_sub = false;
};

float clamp(float x, float lo, float hi) { return qel_dsp::fclamp(x, lo, hi); }
float dest(const eval::DestSums& s, ModDest d, std::size_t lane) {
  return s.value[static_cast<std::size_t>(d) - 1][lane];
}

// The fade's arithmetic (below) for increments d at oversampled rate r, lanes g .. g + 3,
// stored where `update` is set; on: a mask. The mix rises from 0 past d = 0.25 or past
// 10 kHz; the gain is sinc^4 of the increment where the mix is above 0.
[[gnu::noinline]] void fade_worked(F32x4 d, float r, F32x4 on, F32x4 update, std::array<Lanes, 2>& fade,
                                   std::size_t g) {
  const F32x4 zero(0.0f), one(1.0f);
  // As clamp and fmax: max(x, 0) passes 0 for NaN, and min, max and the library give the
  // second operand on a tie; neither clamp is NaN.
  const F32x4 m1 = min(max((d - F32x4(0.25f)) / F32x4(0.2f), zero), one);
  const F32x4 m2 = min(max((d * F32x4(r) - F32x4(10000.0f)) / F32x4(8000.0f), zero), one);
  const F32x4 mix = keep(on, max(m1, m2));
  const F32x4 x = F32x4(std::numbers::pi_v<float>) * d;
  F32x4 gain = one;
  if (const int need = movemask((mix > zero) & (x > zero)); need != 0) {
    alignas(16) float xs[4], gs[4];
    x.store(xs);
    gain.store(gs);
    for (int k = 0; k < 4; ++k)
      if (need & (1 << k)) {
        const float s = std::sin(xs[k]) / xs[k];
        gs[k] = (s * s) * (s * s);
      }
    gain = F32x4::load(gs);
  }
  select(update, mix, F32x4::loadu(fade[0].data() + g)).storeu(fade[0].data() + g);
  select(update, gain, F32x4::loadu(fade[1].data() + g)).storeu(fade[1].data() + g);
}

// The fade toward the fundamental as `fade_worked` takes it; shortcut: false to take the
// arithmetic in every case (the reference). Inline, so a block whose lanes need no fade
// makes no call. True where it took the arithmetic: else the lanes updated hold mix 0.
[[gnu::always_inline]] inline bool fade_of4(F32x4 d, float r, F32x4 on, F32x4 update, std::array<Lanes, 2>& fade,
                                            std::size_t g, bool shortcut) {
  // Each clamp in the arithmetic is above 0 exactly where its difference is (the
  // divisors are positive, and no difference is small enough to vanish in them): where
  // neither is in any lane that is on, the mix is 0 and the gain 1, with no division.
  if (shortcut && !tarsen_dsp::simd::any(on & ((d > F32x4(0.25f)) | (d * F32x4(r) > F32x4(10000.0f))))) {
    select(update, F32x4(0.0f), F32x4::loadu(fade[0].data() + g)).storeu(fade[0].data() + g);
    select(update, F32x4(1.0f), F32x4::loadu(fade[1].data() + g)).storeu(fade[1].data() + g);
    return false;
  }
  fade_worked(d, r, on, update, fade, g);
  return true;
}
// True where the bool is set, four lanes from b.
F32x4 mask_of(const bool* b) {
  std::int32_t bytes;
  static_assert(sizeof(bool) == 1);
  std::memcpy(&bytes, b, 4);
  return F32x4(_mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes)))) > F32x4(0.0f);
}
bool any_mix(const std::array<Lanes, 2>& fade) {
  return movemask((F32x4::loadu(fade[0].data()) > F32x4(0.0f)) | (F32x4::loadu(fade[0].data() + 4) > F32x4(0.0f))) != 0;
}

// Eight flags from the masks of lanes 0-3 and 4-7.
void set_flags(F32x4 lo, F32x4 hi, std::array<bool, 8>& flags) {
  const __m128i words = _mm_packs_epi32(_mm_castps_si128(lo.v), _mm_castps_si128(hi.v));
  const __m128i bytes = _mm_and_si128(_mm_packs_epi16(words, words), _mm_set1_epi8(1));
  static_assert(sizeof(bool) == 1);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(flags.data()), bytes);
}

// Whether the rows of eight lanes named, in order, hold the bits of the rows kept (named
// one by one, at places known where it is inlined).
template <std::size_t N, typename... P>
[[gnu::always_inline]] inline bool same_rows_of(const std::array<Lanes, N>& kept, const P*... p) {
  static_assert(sizeof...(P) == N);
  __m128i eq = _mm_set1_epi32(-1);
  std::size_t k = 0;
  const auto row = [&](const float* q) {
    for (std::size_t g = 0; g < 8; g += 4)
      eq = _mm_and_si128(eq, _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kept[k].data() + g)),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + g))));
    ++k;
  };
  (row(p), ...);
  return _mm_movemask_epi8(eq) == 0xFFFF;
}
// The rows kept copied to the rows named, in order.
template <std::size_t N, typename... P>
[[gnu::always_inline]] inline void copy_rows_to(const std::array<Lanes, N>& kept, P*... p) {
  static_assert(sizeof...(P) == N);
  std::size_t k = 0;
  ((std::memcpy(p, kept[k++].data(), sizeof(Lanes))), ...);
}
// Whether two rows of eight lanes hold the same bits.
bool same_bits(const Lanes& a, const Lanes& b) { return same_rows_of<1>({a}, b.data()); }
// Whether two blocks' settings hold the same bits.
bool same_block(const control::Block& a, const control::Block& b) {
  const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
  return ((bits(a.rate_os) ^ bits(b.rate_os)) | (bits(a.osc1_pw) ^ bits(b.osc1_pw)) |
          (bits(a.osc2_pw) ^ bits(b.osc2_pw)) | (bits(a.fm_depth) ^ bits(b.fm_depth)) | (bits(a.cutoff) ^ bits(b.cutoff)) |
          (bits(a.key_track) ^ bits(b.key_track)) | (bits(a.drift) ^ bits(b.drift)) |
          (bits(a.resonance) ^ bits(b.resonance)) | (bits(a.drive) ^ bits(b.drive))) == 0 &&
         a.frames == b.frames;
}

// Eight one-byte flags as one word: 0 when none is set.
std::uint64_t flags_word(const bool* flags) {
  static_assert(sizeof(bool) == 1);
  std::uint64_t word;
  std::memcpy(&word, flags, 8);
  return word;
}

float lfo_shape(std::uint8_t shape, float p, float held) {
  switch (shape) {
    case 0: {
      const float x = p - 0.5f;
      const float y = 16.0f * x * (std::fabs(x) - 0.5f);
      return y + 0.225f * y * (std::fabs(y) - 1.0f);
    }
    case 1: return 1.0f - 4.0f * std::fabs(p - 0.5f);
    case 2: return 2.0f * p - 1.0f;
    case 3: return 1.0f - 2.0f * p;
    case 4: return p < 0.5f ? 1.0f : -1.0f;
    default: return held;
  }
}

// Whether the shape is sample and hold, the one that gives the held value.
bool reads_held(std::uint8_t shape) { return shape > 4; }

// lfo_shape over four lanes: the same operations in each.
F32x4 lfo_shape4(std::uint8_t shape, F32x4 p, F32x4 held) {
  const F32x4 half(0.5f), one(1.0f);
  switch (shape) {
    case 0: {
      const F32x4 x = p - half;
      const F32x4 y = F32x4(16.0f) * x * (abs(x) - half);
      return y + F32x4(0.225f) * y * (abs(y) - one);
    }
    case 1: return one - F32x4(4.0f) * abs(p - half);
    case 2: return F32x4(2.0f) * p - one;
    case 3: return one - F32x4(2.0f) * p;
    case 4: return select(p < half, one, -one);
    default: return held;
  }
}

// Lane i's pan gains; taken again only where the smoothed pan or the stack gain changed
// (compared bit for bit, so the cached gains are the ones the inputs give).
void set_pan(RenderBank& rb, Work& w, std::size_t i, float smooth, float stack_gain) {
  if (std::bit_cast<std::uint32_t>(smooth) != std::bit_cast<std::uint32_t>(rb.pan_gain_pan[i]) ||
      std::bit_cast<std::uint32_t>(stack_gain) != std::bit_cast<std::uint32_t>(rb.pan_gain_stack[i])) {
    const float theta = (clamp(smooth, -1.0f, 1.0f) + 1.0f) * QUARTER_PI;
    rb.pan_gain_l[i] = SQRT2 * std::cos(theta) * stack_gain;
    rb.pan_gain_r[i] = SQRT2 * std::sin(theta) * stack_gain;
    rb.pan_gain_pan[i] = smooth;
    rb.pan_gain_stack[i] = stack_gain;
  }
  w.pan_l[i] = rb.pan_gain_l[i];
  w.pan_r[i] = rb.pan_gain_r[i];
}

// Every lane's pan gains as `set_pan` takes them; the lanes whose inputs hold their bits
// are found four at a time.
void set_pans(RenderBank& rb, Work& w, float stack_gain) {
  const auto bits = [](const Lanes& l, std::size_t g) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(l.data() + g));
  };
  const __m128i stack = _mm_set1_epi32(std::bit_cast<std::int32_t>(stack_gain));
  unsigned changed = 0;
  for (std::size_t g = 0; g < 8; g += 4) {
    const __m128i same = _mm_and_si128(_mm_cmpeq_epi32(bits(rb.pan_smooth, g), bits(rb.pan_gain_pan, g)),
                                       _mm_cmpeq_epi32(stack, bits(rb.pan_gain_stack, g)));
    changed |= (~static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(same))) & 0xFu) << g;
  }
  for (; changed != 0; changed &= changed - 1) {
    const std::size_t i = static_cast<std::size_t>(std::countr_zero(changed));
    set_pan(rb, w, i, rb.pan_smooth[i], stack_gain);
  }
  std::memcpy(w.pan_l.data(), rb.pan_gain_l.data(), sizeof(Lanes));
  std::memcpy(w.pan_r.data(), rb.pan_gain_r.data(), sizeof(Lanes));
}

// Rows f0 .. f1 - 1 of a block buffer at v, where `held` does not say they hold it
// already (only while `remember`).
[[gnu::always_inline]] inline void fill_rows(std::array<Lanes, RenderBank::MAX_FRAMES>& rows, BlockMemos::Rows& held,
                                             const Lanes& v, std::size_t f0, std::size_t f1, bool remember) {
  if (remember && f0 <= held.rows && same_bits(held.value, v)) {
    if (f1 > held.rows) {
      std::fill(rows.begin() + held.rows, rows.begin() + f1, v);
      held.rows = f1;
    }
    return;
  }
  std::fill(rows.begin() + f0, rows.begin() + f1, v);
  if (remember && f0 == 0) {
    held.value = v;
    held.rows = f1;
  } else {
    held.rows = std::min(held.rows, f0);
  }
}

// The LFO 1 delay clock over n frames: each frame adds dt until the lane reaches cap.
void clock_frames(Lanes& since_trigger, float cap, float dt, std::size_t n) {
  const F32x4 c(cap), d(dt);
  if (!tarsen_dsp::simd::any((F32x4::loadu(since_trigger.data()) < c) | (F32x4::loadu(since_trigger.data() + 4) < c)))
    return;
  for (std::size_t g = 0; g < 8; g += 4) {
    F32x4 t = F32x4::loadu(since_trigger.data() + g);
    for (std::size_t f = 0; f < n; ++f) {
      const F32x4 sum = t + d;
      // min(c, sum) is fmin(cap, sum) here: cap is a number wherever t < cap.
      t = select(t < c, select(ne(sum, sum), c, min(c, sum)), t);
    }
    t.storeu(since_trigger.data() + g);
  }
}

// What a control block does only now and then (a note's first block, a setting or pitch
// that moved, the tests' per-frame path) sits out of line, so a held note's blocks run
// through less code.

// Each lane's LFO 1 output one lane at a time (the per-frame reference).
[[gnu::cold, gnu::noinline]] void lfo1_outputs(const RenderBank& rb, std::uint8_t shape, std::array<float, 8>& out) {
  for (std::size_t i = 0; i < 8; ++i) out[i] = lfo_shape(shape, rb.lfo1[i].phase, rb.lfo1[i].sample_hold);
}

// The glide's start for the lanes triggered since the last block.
[[gnu::cold, gnu::noinline]] void prime_glides(RenderBank& rb, const synth::BankVoices& v, float glide_time) {
  for (std::size_t i = 0; i < 8; ++i)
    if (rb.triggered[i]) {
      if (glide_time <= 0.0f || rb.glide_primed[i] != 1) rb.glide_note[i] = static_cast<float>(v.key[i]);
      rb.glide_primed[i] = 1;
    }
}

// The envelopes' scales and sustains and the smoothers' starts of the triggered lanes.
[[gnu::cold, gnu::noinline]] void start_lanes(RenderBank& rb, const eval::DestSums& s, const LaneControls& c) {
  for (std::size_t i = 0; i < 8; ++i) {
    if (!rb.triggered[i]) continue;
    const float ts1 = std::exp2(clamp(dest(s, ModDest::Env1Scale, i), -1.0f, 1.0f));
    const float ts2 = std::exp2(clamp(dest(s, ModDest::Env2Scale, i), -1.0f, 1.0f));
    const float su1 = dest(s, ModDest::Env1Sustain, i), su2 = dest(s, ModDest::Env2Sustain, i);
    // != is true for NaN: a NaN counts as changed.
    if (ts1 != rb.env1_time_scale[i] || ts2 != rb.env2_time_scale[i] || su1 != rb.env1_sustain_mod[i] ||
        su2 != rb.env2_sustain_mod[i]) {
      rb.env1_time_scale[i] = ts1;
      rb.env2_time_scale[i] = ts2;
      rb.env1_sustain_mod[i] = su1;
      rb.env2_sustain_mod[i] = su2;
      rb.derive_lane_envelopes(i);
    }
    rb.pitch_mod_smooth[i] = rb.pitch_mod_smooth2[i] = c.pitch_mod[i];
    rb.sweep_smooth[i] = rb.sweep_smooth2[i] = c.sweep[i];
    rb.pwm1_smooth[i] = c.pwm1[i];
    rb.pwm2_smooth[i] = c.pwm2[i];
    rb.xmod_amt_smooth[i] = c.xmod_amt[i];
    // A lane struck again while it sounds glides to its new level.
    if (((rb.amp_sounding >> (8 * i)) & 1) == 0) rb.amp_smooth[i] = c.amp_static[i];
    rb.pan_smooth[i] = c.pan[i];
  }
}

// The lane values worked out (kept for the next block where `remember`).
[[gnu::cold, gnu::noinline]] void work_out_values(RenderBank& rb, const control::Block& cb,
                                                  const std::array<const float*, 15>& in,
                                                  const std::array<float*, 5>& out, bool remember) {
  control::lane_values(cb, {in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7], in[8], in[9], in[10], in[11]},
                       {out[0], out[1], out[2], out[3], out[4], rb.ladder_g.data(), rb.ladder_k.data(),
                        rb.ladder_drive.data(), rb.ladder_g_target.data(), rb.ladder_k_target.data(),
                        rb.ladder_drive_target.data(), rb.ladder_g_step.data(), rb.ladder_k_step.data(),
                        rb.ladder_drive_step.data()});
  BlockMemos::Values& vm = rb.memos.values;
  vm.valid = remember;
  if (remember) {
    vm.block = cb;
    for (std::size_t k = 0; k < in.size(); ++k) std::memcpy(vm.in[k].data(), in[k], sizeof(Lanes));
    for (std::size_t k = 0; k < out.size(); ++k) std::memcpy(vm.out[k].data(), out[k], sizeof(Lanes));
  }
}

// The block set-up's fades worked out from the increments, and kept with them.
template <RenderBank::Path P>
[[gnu::cold, gnu::noinline]] void work_out_fades(RenderBank& rb, Work& w, const bool* alive, float r_os,
                                                 std::uint64_t switches, bool fade1_on, bool fade2_on, bool sub_on,
                                                 bool sync) {
  constexpr bool shortcut = P == RenderBank::Path::Fast;
  const F32x4 all = F32x4(0.0f) >= F32x4(0.0f), none(0.0f);
  for (std::size_t g = 0; g < 8; g += 4) {
    const F32x4 lanes = mask_of(alive + g);
    const F32x4 inc1 = F32x4::loadu(rb.osc1.inc.data() + g), inc2 = F32x4::loadu(rb.osc2.inc.data() + g);
    fade_of4(inc1, r_os, lanes & (fade1_on ? all : none), all, w.fade1, g, shortcut);
    fade_of4(inc2, r_os, lanes & (fade2_on ? all : none), all, w.fade2, g, shortcut);
    fade_of4(F32x4(0.5f) * (sync ? inc2 : inc1), r_os, lanes & (sub_on ? all : none), all, w.fade_sub, g, shortcut);
  }
  rb.memos.fades = {rb.osc1.inc, rb.osc2.inc, r_os, switches, w.fade1, w.fade2, w.fade_sub, true};
}

// The lanes of eight one-byte values that are not 0, one bit a lane.
unsigned byte_lanes(std::uint64_t word) {
  const __m128i zero = _mm_cmpeq_epi8(_mm_cvtsi64_si128(static_cast<long long>(word)), _mm_setzero_si128());
  return ~static_cast<unsigned>(_mm_movemask_epi8(zero)) & 0xFFu;
}
// The lanes where two rows of eight lanes differ in their bits, one bit a lane.
unsigned lanes_differ(const float* a, const float* b) {
  unsigned same = 0;
  for (std::size_t g = 0; g < 8; g += 4)
    same |= static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(
                _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + g)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + g))))))
            << g;
  return ~same & 0xFFu;
}

// The Amp weight glides of a block after a note call of the voices, or while a glide
// runs: a lane that sounded at the last block's end and has been struck again or moved
// since (a trigger, another key or velocity) glides from the weights it had (the last
// block's, plus the glide left) to this block's; a lane that is not alive, or whose note
// is its first, has none, and neither has "Amp Gate", which hears no weight. Keeps the
// keys and velocities for the next call. True while some lane glides.
[[gnu::cold, gnu::noinline]] bool start_glides(RenderBank& rb, const synth::BankVoices& v,
                                               const eval::BankAmpLevels& amp, bool amp_gate) {
  std::uint64_t keys;
  std::memcpy(&keys, v.key.data(), sizeof keys);
  const unsigned sounding = byte_lanes(rb.amp_sounding);
  const unsigned moved = sounding & (byte_lanes(flags_word(rb.triggered.data())) | byte_lanes(keys ^ rb.amp_keys) |
                                     lanes_differ(rb.amp_velocity.data(), v.velocity.data()));
  std::memcpy(rb.amp_velocity.data(), v.velocity.data(), sizeof(Lanes));
  rb.amp_keys = keys;
  rb.voices_moved = false;
  const unsigned alive = byte_lanes(flags_word(v.alive.data()));
  bool any = false;
  for (std::size_t i = 0; i < 8; ++i) {
    const unsigned bit = 1u << i;
    if (amp_gate || (alive & bit) == 0 || (rb.triggered[i] && (sounding & bit) == 0)) {
      rb.amp_glide1[i] = rb.amp_glide2[i] = 0.0f;
    } else if (moved & bit) {
      rb.amp_glide1[i] = (rb.amp_weight1[i] + rb.amp_glide1[i]) - amp.env1_weight[i];
      rb.amp_glide2[i] = (rb.amp_weight2[i] + rb.amp_glide2[i]) - amp.env2_weight[i];
    }
    any = any || rb.amp_glide1[i] != 0.0f || rb.amp_glide2[i] != 0.0f;
  }
  // Kept past the glides' landing, until this call sees them at 0.
  rb.amp_gliding = any;
  return any;
}

// Whether this block's Amp weights glide, and the weights kept for the next block: a
// block with no note call since the last and no glide running takes a test and a copy.
// Out of line, so the block's own steps stay inline in it.
[[gnu::noinline]] bool amp_glides(RenderBank& rb, const synth::BankVoices& v, const eval::BankAmpLevels& amp,
                                  bool amp_gate) {
  const bool glide = (rb.voices_moved || rb.amp_gliding) && start_glides(rb, v, amp, amp_gate);
  std::memcpy(rb.amp_weight1.data(), amp.env1_weight, sizeof(Lanes));
  std::memcpy(rb.amp_weight2.data(), amp.env2_weight, sizeof(Lanes));
  return glide;
}

// The envelopes of the triggered lanes start their attack.
[[gnu::cold, gnu::noinline]] void start_attacks(RenderBank& rb, const std::array<bool, 8>& trig) {
  for (std::size_t i = 0; i < 8; ++i)
    if (trig[i]) {
      rb.env1.stage[i] = Stage::Attack;
      rb.env2.stage[i] = Stage::Attack;
    }
}

// ---- A live block's stages, in the order `render_live` runs them. Each is written once
// for both paths: `Path::Fast` takes the shortcuts and memos, `Path::Reference` works
// everything out every block, the plain path the tests compare the fast one with.

using Path = RenderBank::Path;

// What the whole block reads of its parameters, worked out once.
struct BlockShape {
  float r_os, fs, nf, cap;
  Mode mode;
  Wave wave1, wave2;
  bool fm, sync;
  // While a level glides its frames come from the layer; a level is heard where some
  // frame of the block is not 0.
  const synth::LevelFrames* levels;
  bool heard1, heard2, heard_sub, heard_noise;
  // The fades toward the fundamental that run: oscillator 1, oscillator 2, the sub.
  bool fade1_on, fade2_on, sub_on;
};

[[gnu::always_inline]] inline BlockShape shape_of(const synth::BlockParams& b, std::size_t n, std::size_t factor) {
  BlockShape k;
  k.r_os = b.rate_os;
  k.fs = k.r_os / static_cast<float>(factor);
  k.nf = static_cast<float>(n);
  k.cap = b.lfo1_delay + b.lfo1_fade;
  k.mode = static_cast<Mode>(std::min<std::uint64_t>(b.xmod_mode, 4));
  k.wave1 = static_cast<Wave>(b.osc1_wave & 3);
  k.wave2 = static_cast<Wave>(b.osc2_wave & 3);
  k.fm = k.mode == Mode::Fm;
  k.sync = k.mode == Mode::Sync;
  k.levels = b.level_frames;
  k.heard1 = k.levels ? k.levels->osc1_heard : b.osc1_level != 0.0f;
  k.heard2 = k.levels ? k.levels->osc2_heard : b.osc2_level != 0.0f;
  k.heard_sub = k.levels ? k.levels->sub_heard : b.sub_level != 0.0f;
  k.heard_noise = k.levels ? k.levels->noise_heard : b.noise_level != 0.0f;
  k.fade1_on = k.wave1 != Wave::Sine && b.ring_mode == 0 && !k.sync && k.heard1;
  k.fade2_on = k.wave2 != Wave::Sine && k.heard2;
  k.sub_on = k.heard_sub;
  return k;
}

// Lane i's sine oscillators at their increments (a pure sine in FM mode).
[[gnu::always_inline]] inline void set_sines(RenderBank& rb, const BlockShape& k, std::size_t i) {
  if (k.wave1 == Wave::Sine) k.fm ? rb.osc1.set_pure_sine(i) : rb.osc1.set_sine_pitch(i, rb.osc1.inc[i] * k.r_os);
  if (k.wave2 == Wave::Sine) k.fm ? rb.osc2.set_pure_sine(i) : rb.osc2.set_sine_pitch(i, rb.osc2.inc[i] * k.r_os);
}

// Each lane's LFO 1 output: four lanes at a time, or one lane at a time (the reference).
template <Path P>
[[gnu::always_inline]] inline void lfo1_now(const RenderBank& rb, std::uint8_t shape, std::array<float, 8>& out) {
  if constexpr (P == Path::Reference) {
    lfo1_outputs(rb, shape, out);
  } else {
    for (std::size_t g = 0; g < 8; g += 4) {
      const auto at = [&](std::size_t k) { return rb.lfo1[g + k].phase; };
      const auto held_at = [&](std::size_t k) { return rb.lfo1[g + k].sample_hold; };
      lfo_shape4(shape, F32x4::of(at(0), at(1), at(2), at(3)),
                 reads_held(shape) ? F32x4::of(held_at(0), held_at(1), held_at(2), held_at(3)) : F32x4(0.0f))
          .store(out.data() + g);
    }
  }
}

const float* sum_of(const eval::DestSums& s, ModDest d) { return s.value[static_cast<std::size_t>(d) - 1]; }

// The lanes' control values from the matrix, four lanes at a time, then what goes lane by
// lane for the lanes triggered since the last block.
[[gnu::always_inline]] inline void lane_controls(RenderBank& rb, const synth::BlockParams& b,
                                                 const synth::BankVoices& v, const BlockShape& k,
                                                 const eval::DestSums& s, const eval::BankAmpLevels& amp, Work& w) {
  const float glide = b.glide_time <= 0.0f ? 1.0f : 1.0f - std::exp(-(k.nf / k.fs) / b.glide_time);
  w.sweep_gain1 = SWEEP_GAIN1[static_cast<std::size_t>(k.mode)];
  w.sweep_gain2 = SWEEP_GAIN2[static_cast<std::size_t>(k.mode)];
  if (flags_word(rb.triggered.data()) != 0) prime_glides(rb, v, b.glide_time);
  LaneControls& c = w.control;
  control::body::lane_controls(
      {.glide = glide, .layer_offset = b.layer_offset, .osc1_offset = b.osc1_offset, .osc2_offset = b.osc2_offset,
       .fm = k.fm},
      {v.key.data(), v.detune.data(), rb.osc1.drift.data(), rb.osc2.drift.data(), sum_of(s, ModDest::PwmBoth),
       sum_of(s, ModDest::Osc1Pwm), sum_of(s, ModDest::Osc2Pwm), sum_of(s, ModDest::Pan),
       sum_of(s, ModDest::CrossModAmt)},
      {rb.glide_note.data(), w.keys.data(), c.pitch1.data(), c.pitch2.data(), c.pwm1.data(), c.pwm2.data(),
       c.pan.data(), c.xmod_amt.data()});
  std::memcpy(c.pitch_mod.data(), sum_of(s, ModDest::Pitch), sizeof(Lanes));
  std::memcpy(c.sweep.data(), sum_of(s, ModDest::CrossModSweep), sizeof(Lanes));
  std::memcpy(c.amp_static.data(), amp.amp_static, sizeof(Lanes));
  std::memcpy(rb.lfo1_rate_mod.data(), sum_of(s, ModDest::Lfo1Rate), sizeof(Lanes));
  std::memcpy(w.trig.data(), rb.triggered.data(), sizeof(w.trig));
  if (flags_word(rb.triggered.data()) != 0) start_lanes(rb, s, c);
}

// What moves in the live lanes, four lanes at a time; nothing moves in four lanes none of
// which is alive.
[[gnu::always_inline]] inline void moving_lanes(const RenderBank& rb, const synth::BankVoices& v, bool fm, Work& w) {
  const LaneControls& c = w.control;
  F32x4 pwm[2], pan[2], xmod[2], pitch[2];
  for (std::size_t k = 0; k < 2; ++k) {
    const F32x4 alive = mask_of(v.alive.data() + 4 * k);
    if (!tarsen_dsp::simd::any(alive)) {
      pwm[k] = pan[k] = xmod[k] = pitch[k] = F32x4(0.0f);
      continue;
    }
    const auto at = [&](const Lanes& l) { return F32x4::loadu(l.data() + 4 * k); };
    const auto away = [&](const Lanes& x) { return abs(at(x)) > F32x4(0.0001f); };
    const auto moves = [&](const Lanes& x, const Lanes& target) {
      return away(x) | (abs(at(target) - at(x)) > F32x4(0.0001f));
    };
    pwm[k] = alive & (moves(rb.pwm1_smooth, c.pwm1) | moves(rb.pwm2_smooth, c.pwm2));
    pan[k] = alive & moves(rb.pan_smooth, c.pan);
    xmod[k] = fm ? alive & moves(rb.xmod_amt_smooth, c.xmod_amt) : F32x4(0.0f);
    pitch[k] = alive & (away(c.pitch_mod) | away(c.sweep) | away(rb.pitch_mod_smooth) | away(rb.pitch_mod_smooth2) |
                        away(rb.sweep_smooth) | away(rb.sweep_smooth2));
  }
  set_flags(pwm[0], pwm[1], w.pwm_moving);
  set_flags(pan[0], pan[1], w.pan_moving);
  set_flags(xmod[0], xmod[1], w.xmod_moving);
  set_flags(pitch[0], pitch[1], w.pitch_moving);
}

// Increments, widths, depth and the filter's targets and ramps, four lanes at a time:
// taken from the memo where the block's settings and the rows it reads hold their bits.
// A block of one frame sets g, k and drive to their targets: it works them out.
template <Path P>
[[gnu::always_inline]] inline void lane_values(RenderBank& rb, const synth::BlockParams& b, std::size_t n,
                                               const eval::DestSums& s, Work& w) {
  const LaneControls& c = w.control;
  const control::Block cb{.rate_os = b.rate_os,
                          .osc1_pw = b.osc1_pw,
                          .osc2_pw = b.osc2_pw,
                          .fm_depth = b.fm_depth,
                          .cutoff = b.cutoff,
                          .key_track = b.key_track,
                          .drift = b.drift,
                          .resonance = b.resonance,
                          .drive = std::fmax(b.drive, 0.0f),
                          .frames = n};
  // The rows the memo keeps, in order, handed to f one by one: the hit compares and
  // copies them at known places, and only a miss lists them.
  const auto lane_in = [&](auto f) {
    return f(c.pitch1.data(), c.pitch2.data(), rb.pwm1_smooth.data(), rb.pwm2_smooth.data(),
             rb.xmod_amt_smooth.data(), sum_of(s, ModDest::Cutoff), sum_of(s, ModDest::Resonance), w.keys.data(),
             rb.osc1.drift.data(), rb.osc2.drift.data(), rb.lane_rand[2].data(), rb.lane_rand[3].data(),
             rb.ladder_g.data(), rb.ladder_k.data(), rb.ladder_drive.data());
  };
  const auto lane_out = [&](auto f) {
    return f(rb.osc1.inc.data(), rb.osc2.inc.data(), w.width1.data(), w.width2.data(), w.depth.data());
  };
  BlockMemos::Values& vm = rb.memos.values;
  const bool remember = P == Path::Fast && n >= 2;
  if (remember && vm.valid && same_block(vm.block, cb) &&
      lane_in([&](const auto*... p) { return same_rows_of(vm.in, p...); })) {
    lane_out([&](auto*... p) { copy_rows_to(vm.out, p...); });
  } else {
    work_out_values(rb, cb, lane_in([](const auto*... p) { return std::array<const float*, 15>{p...}; }),
                    lane_out([](auto*... p) { return std::array<float*, 5>{p...}; }), remember);
  }
}

// What follows from the lane values: sine coefficients and pan gains lane by lane, the
// filter's response, the noise rate and which oscillators the block needs.
[[gnu::always_inline]] inline void lane_setup(RenderBank& rb, const synth::BlockParams& b, const BlockShape& k,
                                              Work& w) {
  if (k.wave1 == Wave::Sine || k.wave2 == Wave::Sine)
    for (std::size_t i = 0; i < 8; ++i) set_sines(rb, k, i);
  set_pans(rb, w, b.stack_gain);
  rb.filter_mode = std::min<std::uint8_t>(b.filter_mode, 3);
  rb.filter_slope = b.slope_24 ? 1 : 0;
  rb.triggered.fill(false);
  const bool ring2_smooth = b.ring_mode == 2 && (k.wave2 == Wave::Sine || k.wave2 == Wave::Triangle);
  if (!ring2_smooth) rb.ring_adaa_ready = 0;
  if (b.factor != rb.noise_rate.factor) [[unlikely]] {
    rb.noise_rate = qel_dsp::noise::NoiseRate::at(b.factor);
    std::fill(rb.noise_state.begin(), rb.noise_state.begin() + qel_dsp::noise::LOWPASS_STATES, 0.0f);
  }
  w.any_xmod_moving = flags_word(w.xmod_moving.data()) != 0;
  w.fm_active = b.fm_depth != 0.0f || w.any_xmod_moving;
  if (k.sync) {
    w.osc1_needed = w.osc2_needed = true;
  } else {
    w.osc1_needed = k.heard1 || k.heard_sub || b.ring_mode != 0 || w.fm_active;
    w.osc2_needed = k.heard2 || b.ring_mode != 0 || w.fm_active;
    rb.osc1.primed.fill(0.0f);
    rb.osc2.primed.fill(0.0f);
  }
}

// The held and settled shortcuts. Held: no trigger, and every live lane's key down with
// both envelopes resting on their sustain levels; settled: every live lane's amplitude
// smoother within 0.0001 of its target. A held, settled block with no Amp weight gliding
// takes one amplitude per lane for all its frames; the reference steps every frame.
template <Path P>
[[gnu::always_inline]] inline void amp_shortcuts(const RenderBank& rb, const synth::BlockParams& b,
                                                 const synth::BankVoices& v, const eval::BankAmpLevels& amp,
                                                 Work& w) {
  std::memcpy(w.gate_on, v.gate.data(), sizeof w.gate_on);
  bool held = flags_word(w.trig.data()) == 0;
  bool settled = true;
  // Four lanes none of which is alive leave both as they are.
  for (std::size_t g = 0; g < 8 && held; g += 4) {
    const F32x4 alive = mask_of(v.alive.data() + g);
    if (!tarsen_dsp::simd::any(alive)) continue;
    const auto stage_is = [g](const qel_dsp::adsr::AdsrLanes& e, Stage s) {
      std::int32_t bytes;
      static_assert(sizeof(Stage) == 1);
      std::memcpy(&bytes, e.stage.data() + g, 4);
      return F32x4(_mm_castsi128_ps(
          _mm_cmpeq_epi32(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes)), _mm_set1_epi32(static_cast<int>(s)))));
    };
    const auto at = [g](const Lanes& l) { return F32x4::loadu(l.data() + g); };
    const F32x4 resting = mask_of(w.gate_on + g) & stage_is(rb.env1, Stage::Sustain) &
                          stage_is(rb.env2, Stage::Sustain) & eq(at(rb.env1.level), at(rb.env1.sustain)) &
                          eq(at(rb.env2.level), at(rb.env2.sustain));
    held = !tarsen_dsp::simd::any(andnot(resting, alive));
    const F32x4 near = abs(at(rb.amp_smooth) - at(w.control.amp_static)) <= F32x4(0.0001f);
    settled = settled && !tarsen_dsp::simd::any(andnot(near, alive));
  }
  w.per_frame_amp = true;
  if (P == Path::Fast && held && !w.amp_glide && settled) {
    w.per_frame_amp = false;
    // Each live lane's max(smoother + w1 Env 1 + w2 Env 2, 0) (the library's fmax) or its
    // gate, times its end fade; 0 elsewhere (as const_amp holds already where no lane of
    // the four is alive).
    const F32x4 zero(0.0f);
    for (std::size_t g = 0; g < 8; g += 4) {
      const F32x4 alive = mask_of(v.alive.data() + g);
      if (!tarsen_dsp::simd::any(alive)) continue;
      const auto at = [g](const float* p) { return F32x4::loadu(p + g); };
      const F32x4 sum = (at(rb.amp_smooth.data()) + at(amp.env1_weight) * at(rb.env1.level.data())) +
                        at(amp.env2_weight) * at(rb.env2.level.data());
      const F32x4 a = b.amp_gate ? mask_of(w.gate_on + g) & F32x4(1.0f) : F32x4(tarsen_dsp::fmax4(sum.v, zero.v));
      keep(alive, a * at(rb.end_fade.data())).storeu(w.const_amp.data() + g);
    }
  }
  w.held = P == Path::Fast && held && !w.amp_glide;
}

// The block's fades toward the fundamental: from the memo where the increments, rate and
// switches hold their bits, else worked out.
template <Path P>
[[gnu::always_inline]] inline void block_fades(RenderBank& rb, const synth::BankVoices& v, const BlockShape& k,
                                               Work& w) {
  // A bool's byte holds 0 or 1: the first byte's bits 1 to 4 are free for the switches.
  const std::uint64_t switches = flags_word(v.alive.data()) | std::uint64_t{k.fade1_on} << 1 |
                                 std::uint64_t{k.fade2_on} << 2 | std::uint64_t{k.sub_on} << 3 |
                                 std::uint64_t{k.sync} << 4;
  BlockMemos::Fades& m = rb.memos.fades;
  if (P == Path::Fast && m.valid && m.switches == switches &&
      std::bit_cast<std::uint32_t>(m.rate) == std::bit_cast<std::uint32_t>(k.r_os) && same_bits(m.inc1, rb.osc1.inc) &&
      same_bits(m.inc2, rb.osc2.inc)) {
    w.fade1 = m.fade1;
    w.fade2 = m.fade2;
    w.fade_sub = m.fade_sub;
  } else {
    work_out_fades<P>(rb, w, v.alive.data(), k.r_os, switches, k.fade1_on, k.fade2_on, k.sub_on, k.sync);
  }
  w.any_fade1 = any_mix(w.fade1);
  w.any_fade2 = any_mix(w.fade2);
  w.any_fade_sub = any_mix(w.fade_sub);
}

// The oscillator routine of the block, and the choice it was picked for.
struct OscPick {
  osc_stage::Kind kind;
  osc_stage::Body (*pick_isa)(const osc_stage::Choice&);
  osc_stage::Choice picked;
  osc_stage::Body body;
};

[[gnu::always_inline]] inline osc_stage::Choice osc_choice(osc_stage::Kind kind, const BlockShape& k, const Work& w) {
  using osc_stage::Kind;
  const bool fade1 = kind == Kind::Fm ? w.any_fade1 && k.wave1 != Wave::Sine
                                      : w.any_fade1 && !w.fm_active && w.osc1_needed;
  const bool fade2 = kind == Kind::Sync ? w.any_fade2 : w.any_fade2 && w.osc2_needed;
  const auto sub = !k.heard_sub ? osc_stage::Sub::Off : w.any_fade_sub ? osc_stage::Sub::Faded : osc_stage::Sub::Plain;
  return osc_stage::Choice{kind, k.wave1, k.wave2, w.osc1_needed, w.osc2_needed, fade1, fade2, w.any_xmod_moving, sub};
}

[[gnu::always_inline]] inline OscPick osc_pick(const synth::BlockParams& b, const BlockShape& k, const Work& w,
                                               bool avx2) {
  using osc_stage::Kind;
  const bool ring2_saw = b.ring_mode == 2 && k.wave2 == Wave::Saw;
  const bool ring2_pulse = b.ring_mode == 2 && k.wave2 == Wave::Pulse;
  const Kind kind = k.sync                ? Kind::Sync
                    : k.fm && w.fm_active ? Kind::Fm
                    : b.ring_mode == 1    ? Kind::Ring1
                    : b.ring_mode == 2 ? (ring2_saw ? Kind::Ring2Saw : ring2_pulse ? Kind::Ring2Pulse : Kind::Ring2Smooth)
                                       : Kind::Plain;
  OscPick o{kind, avx2 ? &osc_stage::pick_avx2 : &osc_stage::pick_sse, osc_choice(kind, k, w), nullptr};
  o.body = o.pick_isa(o.picked);
  return o;
}

// The amplitude routine's inputs; the lanes' rows are read only by the per-frame
// amplitudes.
[[gnu::always_inline]] inline void amp_inputs(RenderBank& rb, const synth::BankVoices& v, const BlockShape& k,
                                              const eval::BankAmpLevels& amp, const Work& w, amp_stage::Inputs& in) {
  in.rb = &rb;
  in.alive = v.alive.data();
  in.env1_to_amp = w.env1_to_amp;
  in.env2_to_amp = w.env2_to_amp;
  in.coef_fast = rb.coef_fast;
  in.end_step = 1.0f / (0.008f * k.fs);
  if (w.per_frame_amp) {
    for (std::size_t g = 0; g < 8; g += 4) (mask_of(w.gate_on + g) & F32x4(1.0f)).storeu(in.gate.data() + g);
    std::memcpy(in.amp_static.data(), w.control.amp_static.data(), sizeof(Lanes));
    std::memcpy(in.env1_weight.data(), amp.env1_weight, sizeof(Lanes));
    std::memcpy(in.env2_weight.data(), amp.env2_weight, sizeof(Lanes));
  }
}

// A run's refresh of the pitches and fades, four lanes at a time, masked to the lanes
// whose pitch moves. True where a lane's pitch moves; `worked`: a fade took its
// arithmetic (where none did, a fade with no mix above 0 still has none).
template <Path P>
[[gnu::always_inline]] inline bool refresh_pitches(RenderBank& rb, const synth::BankVoices& v, const BlockShape& k,
                                                   Work& w, bool& worked) {
  constexpr bool shortcut = P == Path::Fast;
  const LaneControls& c = w.control;
  bool any_pitch = false;
  for (std::size_t g = 0; g < 8; g += 4) {
    const F32x4 moving = mask_of(w.pitch_moving.data() + g);
    if (!tarsen_dsp::simd::any(moving)) continue;
    any_pitch = true;
    const auto smooth = [&](Lanes& first, Lanes& second, F32x4 target) {
      const F32x4 s1 = F32x4::loadu(first.data() + g), s2 = F32x4::loadu(second.data() + g);
      const F32x4 n1 = s1 + (target - s1) * F32x4(rb.coef_slow);
      const F32x4 n2 = s2 + (n1 - s2) * F32x4(rb.coef_slow);
      select(moving, n1, s1).storeu(first.data() + g);
      select(moving, n2, s2).storeu(second.data() + g);
    };
    smooth(rb.pitch_mod_smooth, rb.pitch_mod_smooth2, F32x4::loadu(c.pitch_mod.data() + g));
    smooth(rb.sweep_smooth, rb.sweep_smooth2, F32x4::loadu(c.sweep.data() + g));
    const F32x4 pm = F32x4::loadu(rb.pitch_mod_smooth2.data() + g), sw = F32x4::loadu(rb.sweep_smooth2.data() + g);
    const auto inc_of = [&](F32x4 pitch, float sweep_gain, Lanes& inc) {
      const F32x4 x =
          F32x4(NOTE0_HZ) * qel_dsp::fast_exp2(((pitch + pm) + F32x4(sweep_gain) * sw) / F32x4(12.0f)) / F32x4(k.r_os);
      // Increments stay in [0, 0.5] (past it the phase escapes and turns NaN); max passes 0
      // for NaN, and both give the second operand on a tie, as the scalar clamp.
      const F32x4 limited = min(max(x, F32x4(0.0f)), F32x4(0.5f));
      select(moving, limited, F32x4::loadu(inc.data() + g)).storeu(inc.data() + g);
    };
    inc_of(F32x4::loadu(c.pitch1.data() + g), w.sweep_gain1, rb.osc1.inc);
    inc_of(F32x4::loadu(c.pitch2.data() + g), w.sweep_gain2, rb.osc2.inc);
    const F32x4 alive = mask_of(v.alive.data() + g);
    const F32x4 inc1 = F32x4::loadu(rb.osc1.inc.data() + g), inc2 = F32x4::loadu(rb.osc2.inc.data() + g);
    // A fade that is off holds mix 0 and gain 1 in every lane since the set-up.
    if (k.fade1_on) worked |= fade_of4(inc1, k.r_os, alive, moving, w.fade1, g, shortcut);
    if (k.fade2_on) worked |= fade_of4(inc2, k.r_os, alive, moving, w.fade2, g, shortcut);
    if (k.sub_on)
      worked |= fade_of4(F32x4(0.5f) * (k.sync ? inc2 : inc1), k.r_os, alive, moving, w.fade_sub, g, shortcut);
  }
  return any_pitch;
}

// A run's refresh lane by lane, only where something moves; each lane's steps touch
// nothing of another's.
[[gnu::always_inline]] inline void refresh_lanes(RenderBank& rb, const synth::BlockParams& b, const BlockShape& k,
                                                 Work& w) {
  const LaneControls& c = w.control;
  const auto each = [](const std::array<bool, 8>& flags, auto step) {
    if (flags_word(flags.data()) != 0)
      for (std::size_t i = 0; i < 8; ++i)
        if (flags[i]) step(i);
  };
  if (k.wave1 == Wave::Sine || k.wave2 == Wave::Sine)
    each(w.pitch_moving, [&](std::size_t i) { set_sines(rb, k, i); });
  each(w.pwm_moving, [&](std::size_t i) {
    rb.pwm1_smooth[i] += (c.pwm1[i] - rb.pwm1_smooth[i]) * rb.coef_mid;
    rb.pwm2_smooth[i] += (c.pwm2[i] - rb.pwm2_smooth[i]) * rb.coef_mid;
    w.width1[i] = clamp(b.osc1_pw + rb.pwm1_smooth[i], 0.05f, 0.95f);
    w.width2[i] = clamp(b.osc2_pw + rb.pwm2_smooth[i], 0.05f, 0.95f);
  });
  each(w.xmod_moving, [&](std::size_t i) {
    rb.xmod_amt_smooth[i] += (c.xmod_amt[i] - rb.xmod_amt_smooth[i]) * rb.coef_mid;
    w.depth[i] = qel_dsp::fmax(b.fm_depth + rb.xmod_amt_smooth[i], 0.0f);
  });
  each(w.pan_moving, [&](std::size_t i) {
    rb.pan_smooth[i] += (c.pan[i] - rb.pan_smooth[i]) * rb.coef_mid;
    set_pan(rb, w, i, rb.pan_smooth[i], b.stack_gain);
  });
}

// A run's refresh: the pitches, fades and smoothers that move, and the oscillator routine
// picked again where a fade's flags changed (the reference checks every run).
template <Path P>
[[gnu::always_inline]] inline void refresh(RenderBank& rb, const synth::BlockParams& b, const synth::BankVoices& v,
                                           const BlockShape& k, Work& w, OscPick& osc) {
  bool worked = false;
  const bool any_pitch = refresh_pitches<P>(rb, v, k, w, worked);
  refresh_lanes(rb, b, k, w);
  if (any_pitch && (P == Path::Reference || worked || w.any_fade1 || w.any_fade2 || w.any_fade_sub) &&
      ((k.fade1_on && w.any_fade1 != any_mix(w.fade1)) || (k.fade2_on && w.any_fade2 != any_mix(w.fade2)) ||
       (k.sub_on && w.any_fade_sub != any_mix(w.fade_sub)))) [[unlikely]] {
    w.any_fade1 = any_mix(w.fade1);
    w.any_fade2 = any_mix(w.fade2);
    w.any_fade_sub = any_mix(w.fade_sub);
    const osc_stage::Choice next = osc_choice(osc.kind, k, w);
    if (next.fade1 != osc.picked.fade1 || next.fade2 != osc.picked.fade2 || next.sub != osc.picked.sub) {
      osc.picked = next;
      osc.body = osc.pick_isa(osc.picked);
    }
  }
}

// A run's amplitudes and pan gains, then its sources: the oscillators with the sub added
// to their mix, frame by frame while a level glides. The reference keeps no rows.
template <Path P>
[[gnu::always_inline]] inline void run_frames(RenderBank& rb, const BlockShape& k, const Work& w,
                                              const amp_stage::Body amp_body, const amp_stage::Inputs& amp_in,
                                              const OscPick& osc, osc_stage::Inputs& src, std::size_t f0,
                                              std::size_t f1, std::size_t factor) {
  BlockMemos& m = rb.memos;
  if (w.per_frame_amp) {
    amp_body(amp_in, f0, f1);
    m.amp_rows.rows = std::min(m.amp_rows.rows, f0);
  } else {
    fill_rows(rb.block_amp, m.amp_rows, w.const_amp, f0, f1, true);
  }
  fill_rows(rb.block_pan_l, m.pan_l_rows, w.pan_l, f0, f1, P == Path::Fast);
  fill_rows(rb.block_pan_r, m.pan_r_rows, w.pan_r, f0, f1, P == Path::Fast);
  if (k.levels) {
    for (std::size_t f = f0; f < f1; ++f) {
      src.level1 = k.levels->osc1[f];
      src.level2 = k.levels->osc2[f];
      src.sub_level = k.levels->sub[f];
      osc.body(src, rb.block_x.data() + 8 * f * factor, factor);
    }
  } else {
    osc.body(src, rb.block_x.data() + 8 * f0 * factor, (f1 - f0) * factor);
  }
}

// The per-frame path: the block's frames in runs of 16, each starting with its refresh;
// the stages of a run share no lane state, and a refresh sees the voice ends of the runs
// before it.
template <Path P>
[[gnu::always_inline]] inline void render_frames(RenderBank& rb, const synth::BlockParams& b,
                                                 const synth::BankVoices& v, const BlockShape& k,
                                                 const eval::BankAmpLevels& amp, Work& w, std::size_t n,
                                                 std::size_t factor) {
  const bool any_moving = (flags_word(w.pwm_moving.data()) | flags_word(w.pan_moving.data()) |
                           flags_word(w.xmod_moving.data()) | flags_word(w.pitch_moving.data())) != 0;
  osc_stage::Inputs src{&rb, &w.width1, &w.width2, &w.depth, &w.fade1, &w.fade2, &w.fade_sub,
                        k.sync ? &rb.osc2.inc : &rb.osc1.inc, b.fm_depth, b.osc1_level, b.osc2_level, b.sub_level,
                        b.ring_mode == 0, P == Path::Reference};
  const bool avx2 = tarsen_dsp::simd::active_isa() == tarsen_dsp::simd::Isa::Avx2;
  OscPick osc = osc_pick(b, k, w, avx2);
  if (!w.held && flags_word(w.trig.data()) != 0) start_attacks(rb, w.trig);
  // The reference steps the glides in every block.
  const amp_stage::Body amp_body = (avx2 ? &amp_stage::pick_avx2 : &amp_stage::pick_sse)(
      rb.env1_shape, rb.env2_shape, w.held, b.amp_gate, w.amp_glide || P == Path::Reference);
  amp_stage::Inputs amp_in;
  amp_inputs(rb, v, k, amp, w, amp_in);
  for (std::size_t f0 = 0; f0 < n; f0 += 16) {
    const std::size_t f1 = std::min(n, f0 + 16);
    if (any_moving) refresh<P>(rb, b, v, k, w, osc);
    run_frames<P>(rb, k, w, amp_body, amp_in, osc, src, f0, f1, factor);
  }
}

// The block's noise, which depends on no lane state: the whole block in one pass, added
// last.
[[gnu::always_inline]] inline void add_noise(RenderBank& rb, const synth::BlockParams& b, const BlockShape& k,
                                             std::size_t n, std::size_t factor) {
  if (!k.heard_noise) return;
  const auto colour = b.noise_pink ? qel_dsp::noise::Colour::Pink : qel_dsp::noise::Colour::White;
  if (k.levels) {
    for (std::size_t f = 0; f < n; ++f)
      qel_dsp::noise::add_block(colour, rb.noise_rate, rb.noise_rng, rb.noise_state, k.levels->noise[f],
                                rb.block_x.data() + 8 * f * factor, factor);
  } else {
    qel_dsp::noise::add_block(colour, rb.noise_rate, rb.noise_rng, rb.noise_state, b.noise_level, rb.block_x.data(),
                              n * factor);
  }
}

}  // namespace

bool RenderBank::idle() const { return flags_word(triggered.data()) == 0; }

template <RenderBank::Path P>
bool RenderBank::render_live(const synth::BlockParams& b, const synth::BankVoices& v, std::size_t n,
                             std::size_t factor) {
  const BlockShape k = shape_of(b, n, factor);
  catch_up();
  advance_clocks(b.lfo1_rate, b.drift, k.nf);
  alignas(16) std::array<float, 8> lfo1_out;
  lfo1_now<P>(*this, b.lfo1_shape, lfo1_out);

  // The matrix, and the Amp weights' glides before the trigger flags are cleared: they
  // tell a lane struck again.
  Work w;
  w.env1_to_amp = b.amp_routes.env1_to_amp;
  w.env2_to_amp = b.amp_routes.env2_to_amp;
  const eval::BankSnapshots snaps = eval::bank_sources(
      {env1.level.data(), env2.level.data(), lfo1_out.data(), since_trigger.data(), v.velocity.data(), v.key.data(),
       v.pressure.data(), v.note_random.data(), v.stack_pos.data()},
      b.matrix_inputs());
  const eval::DestSums s = eval::evaluate_routes(b.routes, snaps);
  const eval::BankAmpLevels amp = eval::evaluate_amp(b.amp_routes, snaps);
  w.amp_glide = amp_glides(*this, v, amp, b.amp_gate);

  lane_controls(*this, b, v, k, s, amp, w);
  moving_lanes(*this, v, k.fm, w);
  lane_values<P>(*this, b, n, s, w);
  lane_setup(*this, b, k, w);
  amp_shortcuts<P>(*this, b, v, amp, w);
  block_fades<P>(*this, v, k, w);
  if (n == 0) {
    amp_sounding = flags_word(v.alive.data());
    return false;
  }
  render_frames<P>(*this, b, v, k, amp, w, n, factor);
  // The LFO 1 delay clock depends on nothing else in the block.
  clock_frames(since_trigger, k.cap, 1.0f / k.fs, n);
  add_noise(*this, b, k, n, factor);
  // The lanes the next block may find struck again.
  amp_sounding = flags_word(v.alive.data());
  return true;
}

template bool RenderBank::render_live<RenderBank::Path::Fast>(const synth::BlockParams&, const synth::BankVoices&,
                                                              std::size_t, std::size_t);
template bool RenderBank::render_live<RenderBank::Path::Reference>(const synth::BlockParams&,
                                                                   const synth::BankVoices&, std::size_t, std::size_t);

qel_dsp::ladder::LadderBlock RenderBank::ladder_block() {
  return {{&ladder_g, &ladder_k, &ladder_drive, &ladder_g_step, &ladder_k_step, &ladder_drive_step, &ladder_s,
           &ladder_lin},
          block_x.data(),
          block_x.data()};
}

void RenderBank::mix_out(std::span<float> left, std::span<float> right) const {
  namespace check = quillframe_bridge::check;
  const std::size_t subs = block_frames * block_factor;
  if (!check::holds(left.size() == right.size() && left.size() >= subs, "buffers of one length, the block's")) return;
  if (tarsen_dsp::simd::active_isa() == tarsen_dsp::simd::Isa::Avx2)
    return amp_stage::mix_out_avx2(*this, left.data(), right.data(), subs);
  const int shift = std::countr_zero(block_factor);
  // One sub-sample's eight lanes times amplitude and pan gain: left lanes 0-3 and 4-7,
  // then right.
  const auto lanes_of = [&](std::size_t at, __m128& l0, __m128& l1, __m128& r0, __m128& r1) {
    const std::size_t f = at >> shift;
    const F32x4 ya0 = F32x4::loadu(block_x.data() + 8 * at) * F32x4::loadu(block_amp[f].data());
    const F32x4 ya1 = F32x4::loadu(block_x.data() + 8 * at + 4) * F32x4::loadu(block_amp[f].data() + 4);
    l0 = (F32x4::loadu(block_pan_l[f].data()) * ya0).v;
    l1 = (F32x4::loadu(block_pan_l[f].data() + 4) * ya1).v;
    r0 = (F32x4::loadu(block_pan_r[f].data()) * ya0).v;
    r1 = (F32x4::loadu(block_pan_r[f].data() + 4) * ya1).v;
  };
  // Four sub-samples at a time: their lanes turned into columns, each sum still taken
  // from 0 + lane 0 up to lane 7 in order, so the bits are those of a plain loop.
  const auto sum = [](__m128 a0, __m128 a1, __m128 a2, __m128 a3, __m128 b0, __m128 b1, __m128 b2, __m128 b3) {
    _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
    _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
    const F32x4 s = (((F32x4(0.0f) + F32x4(a0)) + F32x4(a1)) + F32x4(a2)) + F32x4(a3);
    return (((s + F32x4(b0)) + F32x4(b1)) + F32x4(b2)) + F32x4(b3);
  };
  std::size_t at = 0;
  for (; at + 4 <= subs; at += 4) {
    __m128 l00, l01, l10, l11, l20, l21, l30, l31, r00, r01, r10, r11, r20, r21, r30, r31;
    lanes_of(at, l00, l01, r00, r01);
    lanes_of(at + 1, l10, l11, r10, r11);
    lanes_of(at + 2, l20, l21, r20, r21);
    lanes_of(at + 3, l30, l31, r30, r31);
    (F32x4::loadu(left.data() + at) + sum(l00, l10, l20, l30, l01, l11, l21, l31)).storeu(left.data() + at);
    (F32x4::loadu(right.data() + at) + sum(r00, r10, r20, r30, r01, r11, r21, r31)).storeu(right.data() + at);
  }
  for (; at < subs; ++at) {
    __m128 l0, l1, r0, r1;
    lanes_of(at, l0, l1, r0, r1);
    alignas(16) float l[8], r[8];
    _mm_store_ps(l, l0);
    _mm_store_ps(l + 4, l1);
    _mm_store_ps(r, r0);
    _mm_store_ps(r + 4, r1);
    float sl = 0.0f, sr = 0.0f;
    for (std::size_t i = 0; i < 8; ++i) {
      sl += l[i];
      sr += r[i];
    }
    left[at] += sl;
    right[at] += sr;
  }
}

void RenderBank::render(const synth::BlockParams& block, const synth::BankVoices& voices, std::span<float> left,
                        std::span<float> right) {
  if (!render_sources(block, voices, left.size())) return;
  const qel_dsp::ladder::LadderBlock lb = ladder_block();
  qel_dsp::ladder::process_banks(qel_dsp::ladder::response_of(filter_mode, filter_slope), block_factor, block_frames,
                                 {&lb, 1});
  mix_out(left, right);
}

}  // namespace qel7t_engine::bank
