// FX, String and Arp. Each recipe is a fixed sequence of draws: the order of the
// statements is the seed's contract, so keep one draw per expression.

#include <array>

#include "qel7t/random.h"
#include "random_sound.h"

namespace qel7t::random {

using namespace label;

namespace {

// One possible target of a random route. scale multiplies the drawn magnitude in fx, so a small
// value keeps sensitive targets from being swept too far.
struct FxDest {
  ModDest dest;
  float scale;
};
// Every destination but Amp, with how far a route may reach it.
constexpr std::array<FxDest, 14> FX_DESTS{{
    {ModDest::Pitch, 0.6f},         {ModDest::CrossModSweep, 1.0f}, {ModDest::PwmBoth, 1.0f},
    {ModDest::Cutoff, 0.4f},        {ModDest::Resonance, 0.5f},       {ModDest::CrossModAmt, 0.5f},
    {ModDest::Pan, 1.0f},           {ModDest::Osc1Pwm, 1.0f},       {ModDest::Osc2Pwm, 1.0f},
    {ModDest::Env1Scale, 1.0f},   {ModDest::Env2Scale, 0.5f},     {ModDest::Lfo1Rate, 1.0f},
    {ModDest::Env1Sustain, 1.0f}, {ModDest::Env2Sustain, 0.3f},
}};

// Envelope times of 0.001 to about 4 s, weighted towards short ones.
float short_time(float x) {
  // Squaring crowds the results towards the short end: x = 0.5 gives y = 0.5005 and a time of
  // about 1.003, roughly a quarter of the 4.001 reached at x = 1. The steps are separate float
  // operations, and regrouping them could change the last bits of the result.
  float y = x * (1.0f - 0.001f);
  y = y + 0.001f;
  float t = y * y;
  t = t * 4.0f;
  return t + 0.001f;
}

}  // namespace

// The freest recipe: a sets how many random routes are added and b goes to the voicing, while the
// rest comes from independent draws. Several branches draw extra values, so the position of later
// draws depends on the choices made earlier.
void fx(Sound& s) {
  const float a = s.u();
  const float b = s.u();

  s.at(id::OSC1_WAVE) = s.pick<float>({{SINE, 1}, {TRIANGLE, 1}, {SAW, 1}, {PULSE, 1}});
  s.at(id::OSC2_WAVE) = s.pick<float>({{SINE, 1}, {TRIANGLE, 1}, {SAW, 1}, {PULSE, 1}});
  s.at(id::OSC1_PW) = s.uniform(0.1f, 0.9f);
  s.at(id::OSC2_PW) = s.uniform(0.1f, 0.9f);
  s.at(id::OSC1_OCTAVE) = static_cast<float>(2 + s.index(5));
  // The draw is made an int before 2 is taken away, so 0 becomes -2 and not a huge unsigned
  // number. The semitones below work the same way and run from -7 to 7.
  const auto octaves = static_cast<std::int8_t>(static_cast<int>(s.index(5)) - 2);
  const auto semitones = static_cast<std::int8_t>(static_cast<int>(s.index(15)) - 7);
  s.osc2_interval(octaves, semitones, s.uniform(-50.0f, 50.0f));
  s.at(id::OSC2_LEVEL) = s.times_u(0.9f);

  const float kind = s.pick<float>({{OFF, 1}, {SYNC, 1}, {FM, 1}, {RING_1, 1}, {RING_2, 1}});
  if (kind == SYNC) {
    // Sync holds Osc 1 at octave 4 or lower: a drawn 6 becomes 4, a drawn 3 stays.
    s.at(id::OSC1_OCTAVE) = std::fmin(s.at(id::OSC1_OCTAVE), 4.0f);
    // The amount is drawn before the chance although sync takes them the other way round, so both
    // need their own statement.
    const float amount = s.u();
    const bool lfo = s.chance(0.3f);
    s.sync(lfo, amount);
  } else {
    s.at(id::CROSS_MOD_TYPE) = kind;
    // Only FM draws an amount; off and the two ring types set just the type.
    if (kind == FM) s.at(id::CROSS_MOD_AMOUNT) = s.times_u(0.5f);
  }

  if (s.chance(0.4f)) {
    s.at(id::NOISE_LEVEL) = s.uniform(0.05f, 0.5f);
    const float u1 = s.u();
    const float u2 = s.u();
    // Compares the sum of two draws with 1: 0.3 and 0.6 give colour 0, 0.7 and 0.6 give colour 1.
    s.at(id::NOISE_COLOR) = u1 + u2 < 1.0f ? 0.0f : 1.0f;
  }

  const float mode = s.pick<float>({{LP, 4}, {BP, 2}, {HP, 1}, {NOTCH, 1}});
  s.at(id::FILTER_MODE) = mode;
  // Replaces the wave picked at the top. A sine has nothing but its fundamental, which a high-pass
  // or band-pass filter can remove, while saw and pulse have harmonics left to pass.
  if (mode == HP || mode == BP) s.at(id::OSC1_WAVE) = s.pick<float>({{SAW, 1}, {PULSE, 1}});
  const float cutoff = s.u();
  // NOTCH shares the widest range with LP. HP gets the lowest one, since raising its cutoff takes
  // sound away from below.
  const float lo = mode == HP ? 100.0f : mode == BP ? 300.0f : 400.0f;
  const float hi = mode == HP ? 800.0f : mode == BP ? 2000.0f : 8000.0f;
  s.at(id::CUTOFF) = expmap(lo, hi, s.jitter(cutoff));
  s.at(id::RESONANCE) = s.times_u(0.7f);
  const float drive = s.u();
  // Runs from 0.5 to 3 on an exponential curve, so a draw of 0.5 gives about 1.22 and not the
  // middle of the range.
  s.at(id::DRIVE) = pow_f(6.0f, drive) * 0.5f;
  s.at(id::FILTER_KEY_TRACK) = s.u();

  {
    // Release is drawn before sustain, although sustain is written first below. The locals fix the
    // draw order on their own, so the writes can be rearranged but these four lines cannot.
    const float attack = s.u();
    const float decay = s.u();
    const float release = s.u();
    const float sustain = s.u();
    s.at(id::ENV1_ATTACK) = short_time(attack);
    s.at(id::ENV1_DECAY) = short_time(decay);
    s.at(id::ENV1_SUSTAIN) = sustain;
    s.at(id::ENV1_RELEASE) = short_time(release);
  }
  {
    const float attack = s.u();
    const float decay = s.u();
    const float release = s.u();
    const float sustain = s.u();
    // Unlike in the block above, only the decay uses short_time here. Attack is linear from 0.001
    // to 1, sustain never falls below 0.3, and release is linear from 0.1 to 3, so a draw of 0.5
    // gives 1.55.
    s.at(id::ENV2_ATTACK) = attack * (1.0f - 0.001f) + 0.001f;
    s.at(id::ENV2_DECAY) = short_time(decay);
    s.at(id::ENV2_SUSTAIN) = sustain * (1.0f - 0.3f) + 0.3f;
    s.at(id::ENV2_RELEASE) = release * (3.0f - 0.1f) + 0.1f;
  }

  s.at(id::LFO1_SHAPE) = s.pick<float>(
      {{LFO_SINE, 1}, {LFO_SQUARE, 1}, {LFO_SAMPLE_HOLD, 2}, {LFO_SAW_UP, 1}, {LFO_SAW_DOWN, 1}});
  const float lfo1 = s.u();
  // Spans 0.2 to 20 exponentially, with 2 at a draw of 0.5. LFO2 below spans 0.05 to 10 in the
  // same way.
  s.at(id::LFO1_RATE) = pow_f(100.0f, lfo1) * 0.2f;
  s.at(id::LFO2_SHAPE) = s.pick<float>({{LFO_SINE, 1}, {LFO_TRI, 1}, {LFO_SAMPLE_HOLD, 2}});
  const float lfo2 = s.u();
  s.at(id::LFO2_RATE) = pow_f(200.0f, lfo2) * 0.05f;
  if (s.chance(0.3f)) {
    s.at(id::LFO1_SYNC) = 1.0f;
    const auto label = s.pick<std::string_view>({{"1/8", 1}, {"1/16", 1}, {"1/4", 1}, {"1/8T", 1}});
    // Overwrites the free rate drawn above. synced returns the value on the parameter's own curve
    // that stands for the named subdivision, and throws if the label is not in the table.
    s.at(id::LFO1_RATE) = synced(id::LFO1_RATE, label);
  }
  s.slot_row(2, SlotField::On) = 0;

  const float spread = s.u();
  // a sets the rough count and spread shifts it by up to half a route either way: a = 0.5 and
  // spread = 0.7 give 3.2, so 3 routes. The bounds keep at least one route even when a is close to
  // 0.
  const std::uint32_t routes = nearest_within((spread - 0.5f) + a * 6.0f, 1.0f, 6.0f);
  for (std::uint32_t k = 0; k < routes; ++k) {
    const auto source = static_cast<ModSource>(s.index(10) + 1);
    const FxDest target = FX_DESTS[s.index(14)];
    const auto shape = static_cast<std::uint8_t>(s.index(9));
    // The scaling source is drawn only when the chance succeeds, so one pass of the loop may use
    // one draw more than another.
    const auto scale_by = s.chance(0.25f) ? static_cast<ModSource>(s.index(10) + 1) : ModSource::None;
    // For Cutoff, with scale 0.4, the magnitude lies between 0.08 and 0.4. The sign is a separate
    // draw afterwards, negative below 0.5.
    const float magnitude = target.scale * s.uniform(0.2f, 1.0f);
    const float sign = s.u();
    const float depth = sign < 0.5f ? -magnitude : magnitude;
    s.slot(source, target.dest, shape, scale_by, depth);
  }

  const float voice = s.chance(0.5f) ? SOLO : POLY;
  s.voicing(voice, {{0, 3}, {1, 1}, {2, 1}, {3, 0.5f}}, b);
  s.glide(0.3f, 0.05f, 0.5f, 0.5f);
  s.at(id::LAYER_LEVEL) = 0.7f;
}

// b ties the slow parts together: cross modulation, the filter route's depth, the amplitude attack
// and the motion. a steers the cutoff and c the voicing.
void strings(Sound& s) {
  const float a = s.u();
  const float b = s.u();
  const float c = s.u();

  // The pulse version gives each oscillator its own width and its own LFO, and uses several draws
  // that the saw version does not make.
  if (s.chance(0.35f)) {
    s.at(id::OSC1_WAVE) = PULSE;
    s.at(id::OSC2_WAVE) = PULSE;
    s.at(id::OSC1_PW) = s.uniform(0.3f, 0.45f);
    s.at(id::OSC2_PW) = s.uniform(0.3f, 0.45f);
    // One base for both routes, each with its own jitter.
    const float base = s.u();
    s.slot(ModSource::Lfo1, ModDest::Osc1Pwm, curve::LIN, ModSource::None, lerp(0.2f, 0.4f, s.jitter(base)));
    s.slot(ModSource::Lfo2, ModDest::Osc2Pwm, curve::LIN, ModSource::None, lerp(0.2f, 0.4f, s.jitter(base)));
  } else {
    s.at(id::OSC1_WAVE) = SAW;
    s.at(id::OSC2_WAVE) = SAW;
  }
  const auto octaves = s.pick<std::int8_t>({{0, 3}, {1, 1}, {-1, 1}});
  s.osc2_interval(octaves, 0, s.uniform(5.0f, 15.0f));
  s.at(id::OSC2_LEVEL) = s.uniform(0.5f, 0.8f);
  s.cross_mod(0.05f, 0.1f, 0.0f, false, b);

  s.at(id::CUTOFF) = expmap(1500.0f, 7000.0f, s.jitter(a));
  s.at(id::RESONANCE) = s.times_u(0.2f);
  s.at(id::FILTER_KEY_TRACK) = s.uniform(0.3f, 0.6f);
  const float slope = s.u();
  // A draw below two thirds selects 0, the reverse of pad, where the same test selects 1.
  s.at(id::FILTER_SLOPE) = 3.0f * slope < 2.0f ? 0.0f : 1.0f;
  const float hpf = s.u();
  // Sixty times a power of five, so 60 to 300, which stays below the 600 limit in safe.
  s.at(id::HPF_CUTOFF) = pow_f(5.0f, hpf) * 60.0f;

  s.at(id::ENV1_ATTACK) = s.uniform(0.1f, 0.6f);
  s.at(id::ENV1_DECAY) = 1.0f;
  s.at(id::ENV1_SUSTAIN) = 0.6f;
  s.at(id::ENV1_RELEASE) = 1.0f;
  s.slot(ModSource::Env1, ModDest::Cutoff, curve::LIN, ModSource::None, lerp(0.05f, 0.2f, s.jitter(b)));

  s.at(id::ENV2_ATTACK) = expmap(0.12f, 0.8f, s.jitter(b));
  s.at(id::ENV2_DECAY) = 1.0f;
  s.at(id::ENV2_SUSTAIN) = 0.9f;
  s.at(id::ENV2_RELEASE) = s.uniform(0.5f, 2.0f);

  const float delay = s.uniform(0.3f, 0.8f);
  const float depth = s.uniform(0.18f, 0.28f);
  s.vibrato(false, depth, 4.5f, 5.8f, delay);
  const float lfo2 = s.u();
  s.at(id::LFO2_RATE) = exp10_f(lfo2) * 0.1f;
  s.motion({{0.2f, 0.45f, curve::LIN, ModDest::PwmBoth, ModSource::Lfo2, 0},
            {0.1f, 0.18f, curve::BIPOLAR, ModDest::Pitch, ModSource::NoteRnd, 0},
            {0.05f, 0.15f, curve::LIN, ModDest::Cutoff, ModSource::Key, 0}},
           b, 2);
  s.slot(ModSource::ModWheel, ModDest::Cutoff, curve::LIN, ModSource::None, s.fresh(0.15f, 0.35f));
  s.voicing(POLY, {{0, 1}, {1, 3}, {2, 2}}, c);
  s.at(id::LAYER_LEVEL) = 0.43f;
}

// The recipe whose arp switch survives, because build tells safe to keep it for ARP_CATEGORY. a
// steers the filter, and b the cross modulation, the filter route's depth and, reversed, the
// filter decay.
void arp(Sound& s) {
  const float a = s.u();
  const float b = s.u();

  s.at(id::OSC1_WAVE) = s.pick<float>({{SAW, 3}, {PULSE, 3}, {TRIANGLE, 1}});
  s.pulse_width(1);
  s.at(id::OSC2_WAVE) = s.pick<float>({{SAW, 2}, {PULSE, 2}, {SINE, 1}});
  s.pulse_width(2);
  const Interval iv = s.pick<Interval>({{{0, 0}, 3}, {{1, 0}, 2}, {{0, 7}, 1}, {{-1, 0}, 1}});
  s.osc2_interval(iv.octaves, iv.semitones, s.uniform(-7.0f, 7.0f));
  s.at(id::OSC2_LEVEL) = s.uniform(0.2f, 0.6f);
  s.cross_mod(0.25f, 0.2f, 0.1f, false, b);

  s.at(id::CUTOFF) = expmap(300.0f, 2500.0f, s.jitter(a));
  s.at(id::RESONANCE) = lerp(0.15f, 0.55f, s.jitter(a));
  s.at(id::FILTER_KEY_TRACK) = s.uniform(0.3f, 0.8f);

  const float d = expmap(0.05f, 0.3f, s.jitter(1.0f - b));
  s.at(id::ENV1_ATTACK) = 0.001f;
  s.at(id::ENV1_DECAY) = d;
  s.at(id::ENV1_SUSTAIN) = 0.0f;
  s.at(id::ENV1_RELEASE) = d;
  s.at(id::ENV1_SHAPE) = EXP_SHAPE;
  s.slot(ModSource::Env1, ModDest::Cutoff, curve::LIN, ModSource::None, lerp(0.35f, 0.8f, s.jitter(b)));

  s.at(id::ENV2_ATTACK) = 0.001f;
  s.at(id::ENV2_DECAY) = s.uniform(0.2f, 0.6f);
  const float sustain = s.u();
  // Two outcomes only: a draw below two thirds gives no sustain, anything else 0.6.
  s.at(id::ENV2_SUSTAIN) = 3.0f * sustain < 2.0f ? 0.0f : 0.6f;
  s.at(id::ENV2_RELEASE) = 0.15f;
  s.slot_row(1, SlotField::ScaleBy) = row_value(ModSource::Velocity);
  s.slot_row(1, SlotField::ScaleCurve) = curve::LOG;
  s.slot_row(2, SlotField::On) = 0;

  s.slot(ModSource::ModWheel, ModDest::Cutoff, curve::LIN, ModSource::None, s.fresh(0.2f, 0.5f));
  if (s.chance(0.4f)) {
    s.slot(ModSource::Lfo2, ModDest::Cutoff, curve::LIN, ModSource::None, s.fresh(0.05f, 0.15f));
    s.at(id::LFO2_SYNC) = 1.0f;
    const auto label = s.pick<std::string_view>({{"1/1", 1}, {"1/2", 1}, {"1/1.", 1}});
    // LFO2 gets a tempo-locked rate only along with its route to the cutoff; without the route
    // neither its sync nor its rate is written here.
    s.at(id::LFO2_RATE) = synced(id::LFO2_RATE, label);
  }
  // A constant stands where other recipes pass a macro, as there is no third one here.
  s.voicing(POLY, {{0, 4}, {1, 1}}, 0.3f);
  s.at(id::LAYER_LEVEL) = 1.0f;

  const float mode = s.pick<float>({{0, 3}, {1, 1}, {2, 3}, {3, 1}, {4, 1}});
  const float octaves = s.pick<float>({{0, 1}, {1, 3}, {2, 2}});
  const float rate = s.pick<float>({{3, 4}, {1, 2}, {4, 1}, {2, 1}});
  const float gate = s.uniform(25.0f, 80.0f);
  // Swing costs a second draw only when the chance succeeds. It is the last draw of the recipe, so
  // within the recipe nothing shifts, but the name drawn afterwards does.
  const float swing = s.chance(0.4f) ? s.uniform(5.0f, 30.0f) : 0.0f;
  // From here on there are only writes, so their order does not matter to the seed. safe later
  // clears Hold but leaves these rows alone for this category.
  s.arp(ArpField::On) = 1.0f;
  s.arp(ArpField::Mode) = mode;
  s.arp(ArpField::Octaves) = octaves;
  s.arp(ArpField::Rate) = rate;
  s.arp(ArpField::Gate) = gate;
  s.arp(ArpField::Swing) = swing;
}

}  // namespace qel7t::random
