/*
 * Runs a stereo chorus: every frame moves two delay times with a triangle, an optional fast sweep
 * and a slow random drift, sends each channel plus optional noise through its own delay line, and
 * mixes the result with the dry signal. The parameter setter turns user values into increments and
 * depths, and the frame and block calls consume them. The block call steps both lines together in
 * one vector while the mix glides, and hands settled blocks to an AVX2 routine where that path is
 * active. The paired stepper holds the lines' state outside them, so it must be written back
 * before anything else uses the lines.
 */
#include "tarsen-dsp/fx/chorus.h"

#include "tarsen-dsp/min_max.h"
#include "tarsen-dsp/simd.h"
#include "tarsen-dsp/simd_isa.h"
#include "tarsen-dsp/xorshift.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarsen_dsp::fx::chorus {

namespace {
constexpr float WET_LIFT = 1.15f;

// A NaN also gives 0, because fmax returns its other operand.
float limit01(float v) { return std::fmin(std::fmax(v, 0.0f), 1.0f); }

using delay_line::ModDelayLine;
using delay_line::PoleFilter;
using simd::F32x4;

// One step of a pole filter on a state held outside it; the sections' output terms are
// returned unsummed so two filters share one horizontal add.
[[gnu::always_inline]] inline F32x4 pole_step(const PoleFilter& c, F32x4& sr, F32x4& si, F32x4 x) {
  // A complex multiply-add: state = pole * state + in * x. Both parts need the old state, so sr
  // and si are overwritten only after re and im exist.
  const F32x4 re = c.pole_re * sr - c.pole_im * si + c.in_re * x;
  const F32x4 im = c.pole_re * si + c.pole_im * sr + c.in_im * x;
  sr = re;
  si = im;
  return c.out_re * re - c.out_im * im;
}

// Lane 0: the four lanes of a summed as ((a0 + a1) + (a2 + a3)); lane 1: the same of b.
[[gnu::always_inline]] inline F32x4 hsum2(F32x4 a, F32x4 b) {
  const __m128 pairs = _mm_add_ps(_mm_movelh_ps(a.v, b.v), _mm_movehl_ps(b.v, a.v));  // a0+a2 a1+a3 b0+b2 b1+b3
  // Lanes 2 and 3 come out as copies of lanes 0 and 1.
  return F32x4(_mm_hadd_ps(pairs, pairs));
}

[[gnu::always_inline]] inline F32x4 lanes(float l, float r) { return F32x4(_mm_setr_ps(l, r, 0.0f, 0.0f)); }
[[gnu::always_inline]] inline float lane0(F32x4 v) { return _mm_cvtss_f32(v.v); }
[[gnu::always_inline]] inline float lane1(F32x4 v) { return _mm_cvtss_f32(_mm_shuffle_ps(v.v, v.v, 1)); }

// The chorus's two delay lines stepped together, left in lane 0 and right in lane 1, each
// lane with the arithmetic of `ModDelayLine::process` in the same order, so the bits are
// the same. Holds for lines set up as the chorus sets them: allpass read, saturator on,
// no wander. State is taken at construction and written back by `store`.
class LinePair {
 public:
  // The delay cap is the buffer size less 2 because the read also takes the sample one further
  // back: with 1024 entries, a delay of 1022 reaches 1023 back, still short of wrapping onto the
  // newest. The adaa flag comes from the left line alone; set_params gives both lines the same
  // one.
  LinePair(ModDelayLine& l, ModDelayLine& r)
      : l_(l),
        r_(r),
        in_l_re_(l.in_filter.state_re), in_l_im_(l.in_filter.state_im),
        in_r_re_(r.in_filter.state_re), in_r_im_(r.in_filter.state_im),
        out_l_re_(l.out_filter.state_re), out_l_im_(l.out_filter.state_im),
        out_r_re_(r.out_filter.state_re), out_r_im_(r.out_filter.state_im),
        prev_x_(lanes(l.sat.prev_x, r.sat.prev_x)),
        allpass_(lanes(l.allpass_state, r.allpass_state)),
        tone_(lanes(l.tone_state, r.tone_state)),
        drive_(lanes(l.drive, r.drive)),
        out_gain_(lanes(l.out_gain, r.out_gain)),
        tone_coef_(lanes(l.tone_coef, r.tone_coef)),
        fs_(lanes(l.sample_rate, r.sample_rate)),
        longest_(lanes(float(l.buffer.size() - 2), float(r.buffer.size() - 2))),
        prev_f_l_(l.sat.prev_f), prev_f_r_(r.sat.prev_f),
        bl_(l.buffer.data()), br_(r.buffer.data()),
        wl_(l.write), wr_(r.write),
        adaa_(l.adaa) {}

  // Must follow the last step. Audio goes straight into the lines' buffers, so without this the
  // write positions and filter states would lag behind the samples already there.
  void store() {
    l_.in_filter.state_re = in_l_re_;
    l_.in_filter.state_im = in_l_im_;
    r_.in_filter.state_re = in_r_re_;
    r_.in_filter.state_im = in_r_im_;
    l_.out_filter.state_re = out_l_re_;
    l_.out_filter.state_im = out_l_im_;
    r_.out_filter.state_re = out_r_re_;
    r_.out_filter.state_im = out_r_im_;
    l_.sat.prev_x = lane0(prev_x_);
    r_.sat.prev_x = lane1(prev_x_);
    l_.sat.prev_f = prev_f_l_;
    r_.sat.prev_f = prev_f_r_;
    l_.allpass_state = lane0(allpass_);
    r_.allpass_state = lane1(allpass_);
    l_.tone_state = lane0(tone_);
    r_.tone_state = lane1(tone_);
    l_.write = wl_;
    r_.write = wr_;
  }

  // Lane 0: the left line's output for input xl delayed dl seconds; lane 1: the right's.
  [[gnu::always_inline]] F32x4 step(float xl, float xr, float dl, float dr) {
    const F32x4 in = hsum2(pole_step(l_.in_filter, in_l_re_, in_l_im_, F32x4(xl)),
                           pole_step(r_.in_filter, in_r_re_, in_r_im_, F32x4(xr)));
    const F32x4 u = saturate(drive_ * in) * out_gain_;
    // The position moves before the write, so it marks the newest sample and a delay of 0 reads
    // the one just stored.
    wl_ = (wl_ + 1) & l_.mask;
    wr_ = (wr_ + 1) & r_.mask;
    bl_[wl_] = lane0(u);
    br_[wr_] = lane1(u);

    const F32x4 d(fmin4(fmax4((lanes(dl, dr) * fs_).v, _mm_setzero_ps()), longest_.v));
    const F32x4 whole = simd::floor(d);
    // First-order allpass interpolation: a delay of 100.25 samples gives whole = 100, f = 0.25 and
    // a = 0.75 / 1.25 = 0.6. Keeping f at 0.001 or more holds a below 1 (at most about 0.998), so
    // the feedback through allpass_ decays.
    const F32x4 f = simd::clamp(d - whole, F32x4(0.001f), F32x4(0.999f));
    const F32x4 a = (F32x4(1.0f) - f) / (F32x4(1.0f) + f);
    const __m128i n = _mm_cvttps_epi32(whole.v);
    const std::uint64_t nl = std::uint32_t(_mm_cvtsi128_si32(n));
    const std::uint64_t nr = std::uint32_t(_mm_extract_epi32(n, 1));
    // The unsigned subtraction may wrap; the mask brings it back into the buffer. With mask 1023,
    // position 5 and delay 100 the index is 929.
    const F32x4 x0 = lanes(bl_[(wl_ - nl) & l_.mask], br_[(wr_ - nr) & r_.mask]);
    const F32x4 x1 = lanes(bl_[(wl_ - nl - 1) & l_.mask], br_[(wr_ - nr - 1) & r_.mask]);
    const F32x4 y = (x0 - allpass_) * a + x1;
    allpass_ = y;

    const F32x4 o = hsum2(pole_step(l_.out_filter, out_l_re_, out_l_im_, F32x4(_mm_shuffle_ps(y.v, y.v, 0))),
                          pole_step(r_.out_filter, out_r_re_, out_r_im_, F32x4(_mm_shuffle_ps(y.v, y.v, 0x55))));
    tone_ = tone_ + (o - tone_) * tone_coef_;
    // As std::isnormal: zero, subnormal, infinite and NaN lanes give 0.
    const F32x4 mag = simd::abs(tone_);
    // The mask applies to the returned lanes; tone_ itself stays as computed.
    return simd::keep((mag >= F32x4(0x1p-126f)) & (mag <= F32x4(3.40282347e38f)), tone_);
  }

 private:
  [[gnu::always_inline]] F32x4 saturate(F32x4 v) {
    if (!adaa_) return adaa::pade_tanh_hard_lanes(v);
    const F32x4 xp = prev_x_;
    prev_x_ = v;
    const F32x4 half(0.5f);
    // The & 3 ignores the two unused lanes. If either channel is outside the range, both take the
    // scalar route below.
    if ((simd::movemask((simd::abs(v) < half) & (simd::abs(xp) < half)) & 3) == 3) {
      // Both lanes in AdaaTanh's series branch.
      prev_f_l_ = prev_f_r_ = std::numeric_limits<float>::quiet_NaN();
      // The series yields no new prev_f, and the old one would be paired with a sample that is no
      // longer prev_x_, hence the NaN.
      return adaa::AdaaTanh::near_zero(v, xp);
    }
    adaa::AdaaTanh sl{lane0(xp), prev_f_l_}, sr{lane1(xp), prev_f_r_};
    const F32x4 y = lanes(sl.process(lane0(v)), sr.process(lane1(v)));
    prev_f_l_ = sl.prev_f;
    prev_f_r_ = sr.prev_f;
    return y;
  }

  ModDelayLine& l_;
  ModDelayLine& r_;
  F32x4 in_l_re_, in_l_im_, in_r_re_, in_r_im_;
  F32x4 out_l_re_, out_l_im_, out_r_re_, out_r_im_;
  F32x4 prev_x_, allpass_, tone_;
  // Copied at construction, so new parameters reach these through the next LinePair; process_block
  // builds one per call.
  const F32x4 drive_, out_gain_, tone_coef_, fs_, longest_;
  float prev_f_l_, prev_f_r_;
  float* bl_;
  float* br_;
  std::uint64_t wl_, wr_;
  const bool adaa_;
};
}  // namespace

// Starts the new segment where the last one ended, so the walk has no jumps; the clamp keeps it
// within [-1, 1].
void RandomWalk::draw() {
  prev = next;
  xorshift::Lcg32 lcg{seed};
  const float d = lcg.next_signed();
  seed = lcg.state;
  value = std::clamp(value + d * step, -1.0f, 1.0f);
  next = value;
}

// Always inlined into the chorus's frame loop.
[[gnu::always_inline]] inline float RandomWalk::advance() {
  // One draw lasts 64 calls: count 0 returns prev, 32 the midpoint, 63 is 63/64 of the way, and
  // the next call starts from the old next.
  if (count == 0) draw();
  const float g = prev + (float(count) * 0.015625f) * (next - prev);
  count = (count + 1) & 63;
  return g;
}

// A full turn is 2^32, so the 32-bit phase wraps by itself. For 0.553 Hz at 48000 Hz the increment
// is 49482.
std::uint32_t StereoChorus::phase_increment(double hz, double fs) {
  // Half away from zero, limited to the 32-bit range (NaN gives 0).
  const double inc = std::round(hz / fs * 4294967296.0);
  if (!(inc > 0.0)) return 0;
  // Limited before the cast, since converting an out-of-range double to an integer is undefined.
  return inc >= 4294967295.0 ? 4294967295u : std::uint32_t(inc);
}

StereoChorus::StereoChorus(float fs)
    : phase_inc_(phase_increment(0.553, fs)),
      sweep_inc_(phase_increment(100.0, fs)),
      left_(0.008f, fs),
      right_(0.008f, fs),
      sample_rate_(fs),
      rate_norm_(std::sqrt(fs / 48000.0f)),
      wet_(kernel::smoothing_coef(0.03f, fs)) {
  for (auto* line : {&left_, &right_}) {
    // 0.8333333 cancels the drive of 1.2, so quiet signals pass the saturator at about their own
    // level.
    line->out_gain = 0.8333333f;
    line->tone_coef = 1.0f - std::exp(-56548.668f / fs);  // 9 kHz
    line->allpass = true;
    line->allpass_state = 0.0f;
    line->drive = 1.2f;
  }
}

void StereoChorus::set_params(const ChorusParams& p) {
  for (auto* line : {&left_, &right_}) {
    // The saturator's history is dropped only on a real change, so repeated calls with the same
    // setting do not disturb running audio.
    if (line->adaa != p.adaa) {
      line->adaa = p.adaa;
      line->sat = adaa::AdaaTanh{};
    }
  }
  const float rate = p.rate_mode == 1 ? std::fmin(std::fmax(p.rate_hz, 0.01f), 12.0f)
                                      : std::fmin(std::fmax(p.rate_scale, 0.5f), 1.5f) *
                                            (p.mode_two ? 0.898f : 0.553f);
  phase_inc_ = phase_increment(rate, sample_rate_);
  depth_s_ = 0.001845f * limit01(p.depth);
  // Scaling by the square root of the rate keeps the noise density per hertz constant: the factor
  // is 1 at 48 kHz and about 1.41 at 96 kHz.
  noise_ = 0.02f * limit01(p.noise) * rate_norm_;
  drift_ = 0.1f * limit01(p.drift);
  sweep_ = 0.005f * limit01(p.sweep);
  wet_.set(p.on, p.mix);
  // Comes after wet_.set, so restart sees the new mix settings.
  if (input_.restart(wet_)) forget();
}

// Always inlined, so the block loop keeps the chorus's state in registers.
[[gnu::always_inline]] inline StereoChorus::Modulation StereoChorus::modulate() {
  phase_ += phase_inc_;
  const float t = float(phase_) * 0x1p-32f;
  // A triangle: t = 0 gives -1, 0.25 gives 0, 0.5 gives 1. The channels get it with opposite
  // signs, so one delay lengthens as the other shortens.
  const float tri = std::clamp(4.0f * std::fabs(t - std::floor(t + 0.5f)) - 1.0f, -1.0f, 1.0f);
  const float e = tri * depth_s_;
  float dl = CENTRE_S + e;
  float dr = CENTRE_S - e;

  if (sweep_ > 0.0f) {
    sweep_phase_ += sweep_inc_;
    const float t2 = float(sweep_phase_) * 0x1p-32f;
    // A lopsided ramp: falls from 1 to -1 over the first 85% of the cycle and climbs back in the
    // rest, moving both delays the same way.
    const float v = t2 < 0.85f ? 1.0f - 2.35294104f * t2 : (t2 - 0.85f) * 13.3333359f - 1.0f;
    dl *= 1.0f + sweep_ * v;
    dr *= 1.0f + sweep_ * v;
  }

  float hl = 0.0f, hr = 0.0f;
  if (noise_ > 0.0f) {
    xorshift::Xorshift64 rng{noise_rng_};
    const float a = xorshift::signed_unit(rng.next());
    const float b = xorshift::signed_unit(rng.next());
    noise_rng_ = rng.state;
    // Noise follows the square root of the swept delay; drift is applied afterwards and does not
    // affect its level.
    hl = std::sqrt(dl * INV_CENTRE) * noise_ * a;
    hr = std::sqrt(dr * INV_CENTRE) * noise_ * b;
  }

  if (drift_ > 0.0f) {
    dl *= 1.0f + drift_ * walk_left_.advance();
    dr *= 1.0f + drift_ * walk_right_.advance();
  }
  return {dl, dr, hl, hr};
}

StereoChorus::Frame StereoChorus::process_frame(float left, float right) {
  const Modulation d = modulate();
  wet_.step();
  const float m = wet_.current;
  input_.step(wet_);

  const float wl = left_.process((left + d.hl) * input_.gain, d.dl);
  const float wr = right_.process((right + d.hr) * input_.gain, d.dr);
  // Near equal-power mix: m = 0.5 gives dry 0.707 and wet 0.813. m must stay within [0, 1] or a
  // root becomes NaN.
  const float dry = std::sqrt(1.0f - m), wet = std::sqrt(m) * WET_LIFT;
  return {dry * left + wet * wl, dry * right + wet * wr};
}

void StereoChorus::process_block(float* left, float* right, std::size_t n) {
  if (!active()) return;
  if (wet_.current != wet_.target || !input_.settled()) {
    LinePair lines(left_, right_);
    // Testing active() per frame lets a fade-out end mid-block, leaving the remaining samples
    // untouched.
    for (std::size_t i = 0; i < n && active(); ++i) {
      const Modulation d = modulate();
      wet_.step();
      const float m = wet_.current;
      input_.step(wet_);
      const float g = input_.gain;
      const F32x4 w = lines.step((left[i] + d.hl) * g, (right[i] + d.hr) * g, d.dl, d.dr);
      const float dry = std::sqrt(1.0f - m), wet = std::sqrt(m) * WET_LIFT;
      left[i] = dry * left[i] + wet * lane0(w);
      right[i] = dry * right[i] + wet * lane1(w);
    }
    lines.store();
    return;
  }
  // Settled, a frame's glide leaves the mix where it is, and the input gain at 1.
  wet_.step();
  const float m = wet_.current;
  const float dry = std::sqrt(1.0f - m), wet = std::sqrt(m) * WET_LIFT;
  // Branches off before a LinePair exists, so the lines' own state is current when the routine
  // starts.
  if (simd::active_isa() == simd::Isa::Avx2) return settled_block_avx2(left, right, n, dry, wet);
  LinePair lines(left_, right_);
  for (std::size_t i = 0; i < n; ++i) {
    const Modulation d = modulate();
    const F32x4 w = lines.step(left[i] + d.hl, right[i] + d.hr, d.dl, d.dr);
    left[i] = dry * left[i] + wet * lane0(w);
    right[i] = dry * right[i] + wet * lane1(w);
  }
  lines.store();
}

// Each output depends on the previous input held in sat, so samples must come in time order, with
// no gaps between calls.
void StereoChorus::saturate_frames(adaa::AdaaTanh& sat, const float* v, float* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = sat.process(v[i]);
}

void StereoChorus::forget() {
  left_.clear();
  right_.clear();
}

// The walks keep value and seed, so their random sequence continues, with the first segment rising
// or falling from 0.
void StereoChorus::clear() {
  forget();
  phase_ = 0;
  sweep_phase_ = 0;
  for (auto* walk : {&walk_left_, &walk_right_}) {
    walk->prev = 0.0f;
    walk->next = 0.0f;
    walk->count = 0;
  }
}

// Also resets the mix glide and input gain, which clear leaves alone.
void StereoChorus::reset() {
  clear();
  wet_.reset();
  input_.reset();
}

}  // namespace tarsen_dsp::fx::chorus
