// Pad, Keys, Bell and Poly. Each recipe is a fixed sequence of draws: the order of the
// statements is the seed's contract, so keep one draw per expression.

#include "random_sound.h"

namespace qel7t::random {

using namespace label;

// a steers the filter, c the voicing, and b the cross modulation, the filter envelope's attack and
// depth, and the motion. Here b raises attack and depth together, where brass sets them against
// each other.
void pad(Sound& s) {
  const float a = s.u();
  const float b = s.u();
  const float c = s.u();

  s.at(id::OSC1_WAVE) = s.pick<float>({{SAW, 3}, {PULSE, 2}, {TRIANGLE, 1}});
  s.pulse_width(1);
  s.at(id::OSC2_WAVE) = s.pick<float>({{SAW, 3}, {PULSE, 2}, {TRIANGLE, 1}, {SINE, 0.5f}});
  s.pulse_width(2);
  const Interval iv = s.pick<Interval>({{{0, 0}, 4}, {{-1, 0}, 2}, {{1, 0}, 1}, {{0, 7}, 1}});
  s.osc2_interval(iv.octaves, iv.semitones, s.uniform(4.0f, 14.0f));
  s.at(id::OSC2_LEVEL) = s.uniform(0.4f, 0.8f);
  // Both the noise level and its colour are written only in this branch; otherwise they keep the
  // defaults that build put there.
  if (s.chance(0.2f)) {
    s.at(id::NOISE_LEVEL) = s.uniform(0.03f, 0.12f);
    s.at(id::NOISE_COLOR) = 1.0f;
  }
  s.cross_mod(0.1f, 0.15f, 0.1f, true, b);

  // Two to the power of up to 3, times 500: the cutoff runs from 500 to 4000 as the jittered value
  // goes from 0 to 1, and 0.5 gives about 1414.
  s.at(id::CUTOFF) = exp2_f(s.jitter(a) * 3.0f) * 500.0f;
  s.at(id::RESONANCE) = s.jitter(a) * 0.35f;
  s.at(id::FILTER_KEY_TRACK) = s.uniform(0.2f, 0.6f);
  const float slope = s.u();
  // A draw below two thirds selects 1: 0.6 gives 1.8, which is under 2.
  s.at(id::FILTER_SLOPE) = 3.0f * slope < 2.0f ? 1.0f : 0.0f;

  // Ten to the power of the jittered b, times 0.3, so 0 gives an attack of 0.3 and 1 gives 3.
  s.at(id::ENV1_ATTACK) = exp10_f(s.jitter(b)) * 0.3f;
  s.at(id::ENV1_DECAY) = 2.0f;
  s.at(id::ENV1_SUSTAIN) = s.uniform(0.2f, 0.6f);
  s.at(id::ENV1_RELEASE) = 2.0f;
  s.slot(ModSource::Env1, ModDest::Cutoff, curve::LIN, ModSource::None, lerp(0.08f, 0.3f, s.jitter(b)));

  s.at(id::ENV2_ATTACK) = s.uniform(0.3f, 2.0f);
  s.at(id::ENV2_DECAY) = 1.0f;
  s.at(id::ENV2_SUSTAIN) = s.uniform(0.7f, 1.0f);
  s.at(id::ENV2_RELEASE) = s.uniform(1.0f, 4.0f);
  // With the wheel chosen, the delay is passed as 0 and the depth as a constant, so no draw is
  // made for the arguments.
  s.vibrato(true, 0.3f, 4.0f, 5.5f, 0.0f);

  const float lfo2 = s.u();
  s.at(id::LFO2_RATE) = exp10_f(lfo2) * 0.05f;
  const float shape = s.u();
  // A draw below 0.6 gives the sine, otherwise the triangle. LFO2 may feed several of the motion
  // entries below, so its shape and rate are shared by them.
  s.at(id::LFO2_SHAPE) = 5.0f * shape < 3.0f ? LFO_SINE : LFO_TRI;
  s.motion({{0.04f, 0.12f, curve::LIN, ModDest::Cutoff, ModSource::Lfo2, 0},
            {0.2f, 0.5f, curve::LIN, ModDest::PwmBoth, ModSource::Lfo2, 0},
            {0.2f, 0.5f, curve::LIN, ModDest::Pan, ModSource::Lfo2, 0},
            {0.1f, 0.18f, curve::BIPOLAR, ModDest::Pitch, ModSource::NoteRnd, 0},
            {0.03f, 0.1f, curve::BIPOLAR, ModDest::Cutoff, ModSource::NoteRnd, 0}},
           b, 3);
  s.extra_route({{0.15f, 0.4f, curve::LIN, ModDest::Cutoff, ModSource::ModWheel, 0},
                 {0.15f, 0.4f, curve::EXP, ModDest::Cutoff, ModSource::Aftertouch, 0}});
  s.voicing(POLY, {{0, 2}, {1, 3}, {2, 1.5f}}, c);
  s.at(id::LAYER_LEVEL) = 0.47f;
}

// A sets the filter and its envelope route, B the amplitude envelope, C the cross
// modulation and the motion.
void keys(Sound& s) {
  // All three are drawn here even though c is needed first, by cross_mod, because the order of
  // these lines fixes which draw each one gets.
  const float a = s.u();
  const float b = s.u();
  const float c = s.u();

  s.at(id::OSC1_WAVE) = s.pick<float>({{TRIANGLE, 3}, {SINE, 2}, {PULSE, 2}, {SAW, 1}});
  s.pulse_width(1);
  s.at(id::OSC2_WAVE) = s.pick<float>({{SINE, 2}, {TRIANGLE, 2}, {PULSE, 1}, {SAW, 1}});
  s.pulse_width(2);
  const Interval iv = s.pick<Interval>({{{1, 0}, 3}, {{0, 0}, 2}, {{2, 0}, 1}, {{1, 7}, 1}});
  s.osc2_interval(iv.octaves, iv.semitones, s.uniform(-4.0f, 4.0f));
  s.at(id::OSC2_LEVEL) = s.uniform(0.2f, 0.6f);
  s.cross_mod(0.05f, 0.35f, 0.1f, false, c);

  s.at(id::CUTOFF) = expmap(900.0f, 5000.0f, s.jitter(a));
  s.at(id::RESONANCE) = s.times_u(0.3f);
  s.at(id::FILTER_KEY_TRACK) = s.uniform(0.4f, 0.9f);

  s.at(id::ENV1_ATTACK) = 0.001f;
  s.at(id::ENV1_DECAY) = s.uniform(0.2f, 0.8f);
  s.at(id::ENV1_SUSTAIN) = 0.2f;
  s.at(id::ENV1_RELEASE) = 0.4f;
  s.at(id::ENV1_SHAPE) = EXP_SHAPE;
  // The depth jitters a and not b, unlike in bass, pad or poly, so a brighter filter setting goes
  // with a deeper envelope sweep.
  s.slot(ModSource::Env1, ModDest::Cutoff, curve::LIN, ModSource::None, lerp(0.1f, 0.35f, s.jitter(a)));

  s.at(id::ENV2_ATTACK) = 0.002f;
  s.at(id::ENV2_DECAY) = expmap(0.6f, 3.5f, s.jitter(b));
  // Sustain and decay both start from b but jitter it separately. A jittered value of 0.6 gives a
  // sustain of 0.3.
  s.at(id::ENV2_SUSTAIN) = s.jitter(b) * 0.5f;
  s.at(id::ENV2_RELEASE) = s.uniform(0.25f, 0.7f);
  s.at(id::ENV2_SHAPE) = EXP_SHAPE;
  s.slot_row(1, SlotField::ScaleBy) = row_value(ModSource::Velocity);
  s.slot_row(1, SlotField::ScaleCurve) = curve::LOG;
  // Velocity acts twice: it scales the amplitude route in slot 1 above and here moves the cutoff
  // directly.
  s.slot(ModSource::Velocity, ModDest::Cutoff, curve::LIN, ModSource::None, s.fresh(0.15f, 0.4f));

  s.vibrato(true, 0.3f, 4.5f, 6.0f, 0.0f);
  s.motion({{-0.4f, -0.15f, curve::LIN, ModDest::Env2Scale, ModSource::Key, 0},
            {0.1f, 0.16f, curve::BIPOLAR, ModDest::Pitch, ModSource::NoteRnd, 0},
            {0.15f, 0.4f, curve::LIN, ModDest::Pan, ModSource::Lfo2, 0}},
           c, 2);
  // c already steers the cross modulation and the motion, so the voicing gets a constant instead.
  s.voicing(POLY, {{0, 6}, {1, 1}}, 0.3f);
  s.at(id::LAYER_LEVEL) = 0.9f;
}

// Sets FM or ring itself (no cross_mod), leaving Osc 1 Level and the octaves as they are.
void bell(Sound& s) {
  // The only macro. It sets the cutoff and, in the FM version, the modulation amount, so a
  // brighter filter goes with stronger FM.
  const float a = s.u();

  const float w1 = s.u();
  // A draw below 0.75 gives a sine. Osc 2 uses the same test with a draw of its own, so the two
  // waves can differ.
  s.at(id::OSC1_WAVE) = 4.0f * w1 < 3.0f ? SINE : TRIANGLE;
  const float w2 = s.u();
  s.at(id::OSC2_WAVE) = 4.0f * w2 < 3.0f ? SINE : TRIANGLE;
  const auto octaves = s.pick<std::int8_t>({{1, 2}, {2, 2}, {0, 1}});
  // No entry is 0 or 7, so Osc 2 does not land on a plain octave or fifth. One octave plus 2
  // semitones is a frequency ratio of about 2.24, and such uneven ratios give FM and ring
  // modulation their clangorous partials.
  const auto semitones = s.pick<std::int8_t>({{2, 2}, {3, 1}, {4, 1}, {6, 1}, {-2, 1}, {5, 1}});
  s.osc2_interval(octaves, semitones, s.uniform(-30.0f, 30.0f));

  // Kept in a variable because the routes after Env1 depend on it as well. The draw is inverted: a
  // successful chance means ring modulation.
  const bool fm = !s.chance(0.3f);
  if (fm) {
    s.at(id::CROSS_MOD_TYPE) = FM;
    // Both branches silence Osc 2's own level, leaving it to act through the cross modulation.
    s.at(id::OSC2_LEVEL) = 0.0f;
    s.at(id::CROSS_MOD_AMOUNT) = lerp(0.03f, 0.15f, s.jitter(a));
  } else {
    const float ring = s.u();
    // A draw below 0.5 selects RING_1, otherwise RING_2. No amount is set for either.
    s.at(id::CROSS_MOD_TYPE) = 2.0f * ring < 1.0f ? RING_1 : RING_2;
    s.at(id::OSC2_LEVEL) = 0.0f;
  }

  s.at(id::CUTOFF) = expmap(3000.0f, 14000.0f, s.jitter(a));
  s.at(id::RESONANCE) = 0.0f;

  // One draw serves as decay and release, so the filter envelope falls at the same setting whether
  // the key is held or let go.
  const float d = s.uniform(0.4f, 2.0f);
  s.at(id::ENV1_ATTACK) = 0.001f;
  s.at(id::ENV1_DECAY) = d;
  s.at(id::ENV1_SUSTAIN) = 0.0f;
  s.at(id::ENV1_RELEASE) = d;
  s.at(id::ENV1_SHAPE) = EXP_SHAPE;
  // Both routes move the cross modulation amount, which this recipe sets only for FM. The ring
  // version skips them along with their draws.
  if (fm) {
    s.slot(ModSource::Env1, ModDest::CrossModAmt, curve::LIN, ModSource::None, s.fresh(0.05f, 0.15f));
    s.slot(ModSource::Velocity, ModDest::CrossModAmt, curve::LIN, ModSource::None, s.fresh(0.02f, 0.08f));
  }

  s.at(id::ENV2_ATTACK) = 0.001f;
  s.at(id::ENV2_DECAY) = s.uniform(1.5f, 5.0f);
  s.at(id::ENV2_SUSTAIN) = 0.0f;
  s.at(id::ENV2_RELEASE) = s.uniform(1.2f, 3.0f);
  s.at(id::ENV2_SHAPE) = EXP_SHAPE;
  s.slot_row(1, SlotField::ScaleBy) = row_value(ModSource::Velocity);
  s.slot_row(1, SlotField::ScaleCurve) = curve::LOG;
  s.slot_row(2, SlotField::On) = 0;

  // A light pitch wobble from LFO2 stands in for vibrato, which this recipe does not call. The
  // LFO2 rate is set only together with the route.
  if (s.chance(0.3f)) {
    s.slot(ModSource::Lfo2, ModDest::Pitch, curve::LIN, ModSource::None, s.fresh(0.08f, 0.14f));
    s.at(id::LFO2_RATE) = s.uniform(3.0f, 6.0f);
  }
  s.voicing(POLY, {{0, 6}, {1, 1}}, 0.2f);
  s.at(id::LAYER_LEVEL) = 0.62f;
}

// A middle ground between brass and pad: a steers cutoff and resonance, b the cross modulation,
// the filter route's depth and the motion, c the voicing.
void poly(Sound& s) {
  const float a = s.u();
  const float b = s.u();
  const float c = s.u();

  s.at(id::OSC1_WAVE) = s.pick<float>({{SAW, 3}, {PULSE, 2}});
  s.pulse_width(1);
  s.at(id::OSC2_WAVE) = s.pick<float>({{SAW, 3}, {PULSE, 2}});
  s.pulse_width(2);
  const Interval iv = s.pick<Interval>({{{0, 0}, 4}, {{-1, 0}, 2}, {{0, 7}, 1}, {{1, 0}, 1}});
  s.osc2_interval(iv.octaves, iv.semitones, s.uniform(3.0f, 12.0f));
  s.at(id::OSC2_LEVEL) = s.uniform(0.4f, 0.8f);
  s.cross_mod(0.2f, 0.15f, 0.1f, false, b);

  s.at(id::CUTOFF) = expmap(700.0f, 4500.0f, s.jitter(a));
  // Jitters a a second time, so resonance rises with the cutoff in general but is not a fixed
  // function of it.
  s.at(id::RESONANCE) = lerp(0.05f, 0.4f, s.jitter(a));
  s.at(id::FILTER_KEY_TRACK) = s.uniform(0.3f, 0.7f);

  s.at(id::ENV1_ATTACK) = 0.003f;
  s.at(id::ENV1_DECAY) = s.uniform(0.2f, 1.0f);
  s.at(id::ENV1_SUSTAIN) = s.uniform(0.1f, 0.5f);
  s.at(id::ENV1_RELEASE) = 0.4f;
  s.slot(ModSource::Env1, ModDest::Cutoff, curve::LIN, ModSource::None, lerp(0.15f, 0.45f, s.jitter(b)));

  s.at(id::ENV2_ATTACK) = s.uniform(0.002f, 0.06f);
  s.at(id::ENV2_DECAY) = 0.6f;
  s.at(id::ENV2_SUSTAIN) = s.uniform(0.6f, 0.95f);
  s.at(id::ENV2_RELEASE) = s.uniform(0.2f, 0.7f);
  s.vibrato(true, 0.3f, 4.5f, 6.0f, 0.0f);

  const float lfo2 = s.u();
  // Fifteen to the power of the draw, times 0.1: from 0.1 to 1.5, with about 0.39 at a draw of
  // 0.5. Two of the motion entries below share this LFO.
  s.at(id::LFO2_RATE) = pow_f(15.0f, lfo2) * 0.1f;
  s.motion({{0.03f, 0.1f, curve::LIN, ModDest::Cutoff, ModSource::Lfo2, 0},
            {0.15f, 0.4f, curve::LIN, ModDest::PwmBoth, ModSource::Lfo2, 0},
            {0.1f, 0.3f, curve::LIN, ModDest::Cutoff, ModSource::Velocity, 0},
            {0.1f, 0.16f, curve::BIPOLAR, ModDest::Pitch, ModSource::NoteRnd, 0}},
           b, 2);
  // Added to every poly sound, whichever motion entries were taken, so the wheel always has a
  // route to the cutoff.
  s.slot(ModSource::ModWheel, ModDest::Cutoff, curve::LIN, ModSource::None, s.fresh(0.15f, 0.4f));
  s.voicing(POLY, {{0, 3}, {1, 3}, {2, 1}}, c);
  s.at(id::LAYER_LEVEL) = 0.55f;
}

}  // namespace qel7t::random
