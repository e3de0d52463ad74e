// Bass, Pluck, Brass and Lead. Each recipe is a fixed sequence of draws: the order of
// the statements is the seed's contract, so keep one draw per expression.

#include "random_sound.h"

namespace qel7t::random {

using namespace label;

// The three draws at the top act as macros: a steers cutoff and resonance, b the cross modulation,
// the depth of the Env1 route and the motion, c the voicing. Values that share a macro are tied to
// one base number and differ by their own jitter call.
void bass(Sound& s) {
  const float a = s.u();
  const float b = s.u();
  const float c = s.u();

  s.at(id::OSC1_WAVE) = s.pick<float>({{SAW, 3}, {PULSE, 2}, {TRIANGLE, 0.5f}});
  s.pulse_width(1);
  s.at(id::OSC1_OCTAVE) = 3;
  s.at(id::OSC2_WAVE) = s.pick<float>({{SAW, 2}, {PULSE, 2}, {SINE, 1}});
  s.pulse_width(2);
  // Each entry pairs an interval, written as octaves then semitones, with a number for pick. None
  // of them lifts Osc 2 above Osc 1's setting: the choices are one octave down, two down, or
  // level.
  const Interval iv = s.pick<Interval>({{{-1, 0}, 2}, {{-2, 0}, 1}, {{0, 0}, 1}});
  s.osc2_interval(iv.octaves, iv.semitones, s.uniform(-8.0f, 8.0f));
  s.at(id::OSC2_LEVEL) = s.uniform(0.2f, 0.7f);
  // The level is drawn only if the chance succeeds, so the two outcomes use up different numbers
  // of draws and everything below differs with them.
  if (s.chance(0.6f)) s.at(id::SUB_LEVEL) = s.uniform(0.3f, 0.7f);
  s.cross_mod(0.15f, 0.15f, 0.05f, false, b);

  s.at(id::CUTOFF) = expmap(140.0f, 900.0f, s.jitter(a));
  s.at(id::RESONANCE) = lerp(0.1f, 0.55f, s.jitter(a));
  s.at(id::DRIVE) = s.uniform(1.0f, 2.5f);
  s.at(id::FILTER_KEY_TRACK) = s.uniform(0.3f, 0.7f);
  const float slope = s.u();
  // A draw below 0.8 selects 1: 0.7 gives 3.5, which is under 4, while 0.9 gives 4.5 and selects
  // 0.
  s.at(id::FILTER_SLOPE) = 5.0f * slope < 4.0f ? 1.0f : 0.0f;

  s.at(id::ENV1_ATTACK) = 0.001f;
  s.at(id::ENV1_DECAY) = s.uniform(0.12f, 0.6f);
  s.at(id::ENV1_SUSTAIN) = s.uniform(0.0f, 0.3f);
  s.at(id::ENV1_RELEASE) = 0.1f;
  s.at(id::ENV1_SHAPE) = EXP_SHAPE;
  s.slot(ModSource::Env1, ModDest::Cutoff, curve::LIN, ModSource::None, lerp(0.3f, 0.8f, s.jitter(b)));

  s.at(id::ENV2_ATTACK) = 0.001f;
  s.at(id::ENV2_DECAY) = 0.3f;
  s.at(id::ENV2_SUSTAIN) = s.uniform(0.6f, 1.0f);
  s.at(id::ENV2_RELEASE) = s.uniform(0.06f, 0.2f);
  // Velocity scales slot 1, the route that safe later fixes as Env2 to Amp. safe rewrites the
  // slot's switch, source, destination and depth but not its scaling, so these two rows reach the
  // finished sound.
  s.slot_row(1, SlotField::ScaleBy) = row_value(ModSource::Velocity);
  s.slot_row(1, SlotField::ScaleCurve) = curve::LOG;
  // Bass and pluck add no vibrato and switch slot 2 off, whereas brass and lead call vibrato and
  // leave this switch alone.
  s.slot_row(2, SlotField::On) = 0;

  s.motion({{0.1f, 0.3f, curve::LIN, ModDest::Cutoff, ModSource::Velocity, 0},
            {0.02f, 0.06f, curve::BIPOLAR, ModDest::Cutoff, ModSource::NoteRnd, 0},
            {0.2f, 0.5f, curve::LIN, ModDest::PwmBoth, ModSource::Env1, 0}},
           b, 2);
  s.extra_route({{0.2f, 0.5f, curve::LIN, ModDest::Cutoff, ModSource::ModWheel, 0},
                 {0.1f, 0.3f, curve::LIN, ModDest::Cutoff, ModSource::Aftertouch, 0}});
  s.voicing(SOLO, {{0, 6}, {1, 2}, {2, 1}}, c);
  s.glide(0.4f, 0.02f, 0.12f, 0.6f);
  s.at(id::LAYER_LEVEL) = 1.0f;
}

// Here b works in two directions. It goes straight into the depth of the filter envelope route but
// is turned round as 1 - b for both decay times, so one macro ties a deeper sweep to a shorter
// note.
void pluck(Sound& s) {
  const float a = s.u();
  const float b = s.u();
  const float c = s.u();

  s.at(id::OSC1_WAVE) = s.pick<float>({{SAW, 3}, {PULSE, 3}, {TRIANGLE, 1}});
  s.pulse_width(1);
  s.at(id::OSC2_WAVE) = s.pick<float>({{SAW, 2}, {PULSE, 2}, {SINE, 1}, {TRIANGLE, 1}});
  s.pulse_width(2);
  const Interval iv = s.pick<Interval>({{{0, 0}, 3}, {{1, 0}, 2}, {{0, 7}, 1}, {{-1, 0}, 1}});
  s.osc2_interval(iv.octaves, iv.semitones, s.uniform(-7.0f, 7.0f));
  s.at(id::OSC2_LEVEL) = s.uniform(0.2f, 0.6f);
  s.cross_mod(0.15f, 0.2f, 0.1f, false, b);

  s.at(id::CUTOFF) = expmap(250.0f, 1800.0f, s.jitter(a));
  s.at(id::RESONANCE) = lerp(0.1f, 0.5f, s.jitter(a));
  s.at(id::FILTER_KEY_TRACK) = s.uniform(0.3f, 0.8f);

  // With b = 0.9 the decay starts from 0.1 and the route depth below from 0.9, before jitter. The
  // result is kept in a local because decay and release must be the same number from a single
  // jitter call.
  const float d = expmap(0.06f, 0.35f, s.jitter(1.0f - b));
  s.at(id::ENV1_ATTACK) = 0.001f;
  s.at(id::ENV1_DECAY) = d;
  s.at(id::ENV1_SUSTAIN) = 0.0f;
  s.at(id::ENV1_RELEASE) = d;
  s.at(id::ENV1_SHAPE) = EXP_SHAPE;
  s.slot(ModSource::Env1, ModDest::Cutoff, curve::LIN, ModSource::None, lerp(0.45f, 0.9f, s.jitter(b)));

  // The amplitude decay jitters the same 1 - b again with a longer range, so it follows the filter
  // decay loosely. The release is derived, not drawn: a decay of 1.0 gives 0.6.
  const float d2 = expmap(0.25f, 1.2f, s.jitter(1.0f - b));
  s.at(id::ENV2_ATTACK) = 0.001f;
  s.at(id::ENV2_DECAY) = d2;
  s.at(id::ENV2_SUSTAIN) = 0.0f;
  s.at(id::ENV2_RELEASE) = d2 * 0.6f;
  s.at(id::ENV2_SHAPE) = EXP_SHAPE;
  s.slot_row(1, SlotField::ScaleBy) = row_value(ModSource::Velocity);
  s.slot_row(1, SlotField::ScaleCurve) = curve::LOG;
  s.slot_row(2, SlotField::On) = 0;

  s.motion({{0.15f, 0.35f, curve::LIN, ModDest::Cutoff, ModSource::Velocity, 0},
            {-0.4f, -0.15f, curve::LIN, ModDest::Env2Scale, ModSource::Key, 0},
            {0.02f, 0.08f, curve::BIPOLAR, ModDest::Cutoff, ModSource::NoteRnd, 0}},
           b, 2);
  s.voicing(POLY, {{0, 5}, {1, 2}}, c);
  s.at(id::LAYER_LEVEL) = 1.0f;
}

// As in bass, a steers the filter and c the voicing. b sets the filter envelope's depth and,
// reversed, its attack, so a deeper sweep goes with a faster rise.
void brass(Sound& s) {
  const float a = s.u();
  const float b = s.u();
  const float c = s.u();

  s.at(id::OSC1_WAVE) = SAW;
  s.at(id::OSC2_WAVE) = s.pick<float>({{SAW, 4}, {PULSE, 1}});
  const auto octaves = s.pick<std::int8_t>({{0, 3}, {-1, 1}});
  s.osc2_interval(octaves, 0, s.uniform(4.0f, 12.0f));
  s.at(id::OSC2_LEVEL) = s.uniform(0.5f, 0.8f);
  s.cross_mod(0.1f, 0.1f, 0.0f, false, b);

  s.at(id::CUTOFF) = expmap(300.0f, 1400.0f, s.jitter(a));
  s.at(id::RESONANCE) = s.times_u(0.25f);
  s.at(id::FILTER_KEY_TRACK) = s.uniform(0.4f, 0.8f);

  s.at(id::ENV1_ATTACK) = expmap(0.03f, 0.18f, s.jitter(1.0f - b));
  s.at(id::ENV1_DECAY) = s.uniform(0.3f, 0.9f);
  s.at(id::ENV1_SUSTAIN) = s.uniform(0.35f, 0.7f);
  s.at(id::ENV1_RELEASE) = 0.3f;
  s.slot(ModSource::Env1, ModDest::Cutoff, curve::LIN, ModSource::None, lerp(0.35f, 0.6f, s.jitter(b)));

  s.at(id::ENV2_ATTACK) = s.uniform(0.01f, 0.08f);
  s.at(id::ENV2_DECAY) = 0.4f;
  s.at(id::ENV2_SUSTAIN) = s.uniform(0.8f, 1.0f);
  s.at(id::ENV2_RELEASE) = s.uniform(0.15f, 0.4f);

  // The three values are drawn into locals first because C++ leaves the order in which call
  // arguments are evaluated open. The delay is drawn even when the wheel is chosen, unlike in
  // lead, so both outcomes use the same number of draws here.
  const bool mod_wheel = s.chance(0.5f);
  const float delay = s.uniform(0.2f, 0.5f);
  const float depth = s.uniform(0.2f, 0.35f);
  s.vibrato(mod_wheel, depth, 4.5f, 6.0f, delay);

  s.motion({{0.1f, 0.3f, curve::LIN, ModDest::Cutoff, ModSource::Velocity, 0},
            {0.15f, 0.25f, curve::LIN, ModDest::Pitch, ModSource::Env1, 0},
            {0.1f, 0.18f, curve::BIPOLAR, ModDest::Pitch, ModSource::NoteRnd, 0}},
           b, 2);
  s.extra_route({{0.15f, 0.35f, curve::LIN, ModDest::Cutoff, ModSource::Aftertouch, 0},
                 {0.15f, 0.35f, curve::LIN, ModDest::Cutoff, ModSource::ModWheel, 0}});
  s.voicing(POLY, {{0, 3}, {1, 3}, {2, 0.5f}}, c);
  s.at(id::LAYER_LEVEL) = 0.5f;
}

// Has a fourth macro, d, used only near the end to choose between solo and poly voicing.
void lead(Sound& s) {
  const float a = s.u();
  const float b = s.u();
  const float c = s.u();
  const float d = s.u();

  s.at(id::OSC1_WAVE) = s.pick<float>({{SAW, 3}, {PULSE, 2}, {TRIANGLE, 0.5f}});
  s.pulse_width(1);
  const auto raised = s.pick<std::int8_t>({{0, 3}, {1, 1}});
  // Osc 1 sits at octave 4, or 5 when raised. raised is kept because the Osc 2 interval needs it
  // too.
  s.at(id::OSC1_OCTAVE) = static_cast<float>(4 + raised);
  s.at(id::OSC2_WAVE) = s.pick<float>({{SAW, 2}, {PULSE, 2}});
  s.pulse_width(2);
  // Drawn before step although it is the last argument of osc2_interval. Moving it into the call
  // would put its draw after step and change the sound a seed gives.
  const float fine = s.uniform(-10.0f, 10.0f);
  const auto step = s.pick<std::int8_t>({{0, 3}, {-1, 1}, {1, 1}});
  // Adding raised carries Osc 2 along with Osc 1: raised 1 and step -1 give 0, and the sum runs
  // from -1 to 2. The cast is needed because adding two int8_t values yields an int.
  s.osc2_interval(static_cast<std::int8_t>(raised + step), 0, fine);
  s.at(id::OSC2_LEVEL) = s.uniform(0.3f, 0.7f);
  s.cross_mod(0.35f, 0.15f, 0.1f, false, b);

  s.at(id::CUTOFF) = expmap(900.0f, 5000.0f, s.jitter(a));
  s.at(id::RESONANCE) = lerp(0.1f, 0.5f, s.jitter(a));
  s.at(id::FILTER_KEY_TRACK) = s.uniform(0.3f, 0.7f);

  s.at(id::ENV1_ATTACK) = 0.005f;
  s.at(id::ENV1_DECAY) = s.uniform(0.2f, 0.8f);
  s.at(id::ENV1_SUSTAIN) = s.uniform(0.2f, 0.6f);
  s.at(id::ENV1_RELEASE) = 0.3f;
  s.slot(ModSource::Env1, ModDest::Cutoff, curve::LIN, ModSource::None, lerp(0.15f, 0.45f, s.jitter(b)));

  s.at(id::ENV2_ATTACK) = s.uniform(0.002f, 0.03f);
  s.at(id::ENV2_DECAY) = 0.3f;
  s.at(id::ENV2_SUSTAIN) = 1.0f;
  s.at(id::ENV2_RELEASE) = s.uniform(0.1f, 0.4f);

  // Vibrato by the wheel or after a delay, never both; the depth is drawn last.
  bool mod_wheel = true;
  float delay = 0.0f;
  // Only the delayed form draws a delay, so the branch changes the number of draws before the
  // depth.
  if (!s.chance(0.6f)) {
    mod_wheel = false;
    delay = s.uniform(0.2f, 0.6f);
  }
  const float depth = s.uniform(0.25f, 0.4f);
  s.vibrato(mod_wheel, depth, 4.5f, 6.5f, delay);

  const float lfo2 = s.u();
  // Ten to the power of the draw, times 0.2: a draw of 0 gives 0.2, 0.5 about 0.63 and 1 gives 2.
  s.at(id::LFO2_RATE) = exp10_f(lfo2) * 0.2f;
  s.motion({{0.1f, 0.35f, curve::LIN, ModDest::PwmBoth, ModSource::Lfo2, 0},
            {0.1f, 0.3f, curve::LIN, ModDest::Cutoff, ModSource::Velocity, 0},
            {0.12f, 0.2f, curve::LIN, ModDest::Pitch, ModSource::Env1, 0}},
           b, 2);
  s.slot(ModSource::Aftertouch, ModDest::Cutoff, curve::LIN, ModSource::None, s.fresh(0.15f, 0.4f));
  // d was drawn at the start, so moving this threshold changes which table is used without moving
  // a draw made before it.
  if (d < 0.7f) {
    s.voicing(SOLO, {{0, 4}, {1, 2}, {2, 2}, {3, 1}}, c);
  } else {
    s.voicing(POLY, {{0, 3}, {1, 2}}, c);
  }
  // Called for both voicings, the poly one included.
  s.glide(0.5f, 0.03f, 0.15f, 0.6f);
  s.at(id::LAYER_LEVEL) = 0.9f;
}

}  // namespace qel7t::random
