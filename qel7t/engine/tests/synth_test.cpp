#include <qel7t-engine/qel_dsp/fast_exp2.h>
#include <qel7t-engine/synth.h>
#include <tarsen-dsp/simd_isa.h>

#include <dsp_test/ftz.h>
#include <dsp_test/isa.h>
#include <dsp_test/signal.h>
#include <dsp_test/spectrum.h>
#include <gtest/gtest.h>

#include "block_match.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using namespace qel7t_engine;
using qel_core_matrix::slot::CurveGroup;
using qel_core_matrix::slot::CurveShape;
using qel_core_matrix::slot::MatrixSlot;
using qel_core_matrix::slot::ModDest;
using qel_core_matrix::slot::ModSource;
using synth::Synth;
namespace id = params::id;

constexpr float FS = 48000.0f;
constexpr std::array<std::uint64_t, 5> SEEDS{11, 22, 33, 44, 55};

synth::Values defaults() {
  synth::Values v;
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = params::PARAMS[i].default_value;
  return v;
}

// Env 1 to Amp at full depth, nothing else.
synth::Slots env1_to_amp() {
  synth::Slots s{};
  s[0] = MatrixSlot{.depth = 1.0f, .dest = ModDest::Amp, .source = ModSource::Env1, .on = true};
  return s;
}

std::unique_ptr<Synth> make(const synth::Values& v, const synth::Slots& s) {
  return std::make_unique<Synth>(s, v, SEEDS, FS);
}

// Renders `blocks` control blocks of `frames` host frames; returns the left channel.
std::vector<float> render(Synth& s, std::size_t blocks, std::size_t frames = 32, std::uint64_t factor = 2,
                          std::vector<float>* right_out = nullptr) {
  std::vector<float> out;
  for (std::size_t b = 0; b < blocks; ++b) {
    std::vector<float> l(frames * factor, 0.0f), r(frames * factor, 0.0f);
    s.render_control_block(l, r, std::nullopt, factor);
    out.insert(out.end(), l.begin(), l.end());
    if (right_out) right_out->insert(right_out->end(), r.begin(), r.end());
  }
  return out;
}

void note_off(Synth& s, std::uint8_t key) { s.voices.note_off_stack(0, key, voice::StackParams{}); }

TEST(Synth, KeyPitchAndKeyTrackedCutoff) {
  synth::Values v = defaults();
  v[id::CUTOFF.index()] = 1000.0f;
  v[id::FILTER_KEY_TRACK.index()] = 1.0f;
  v[id::MASTER_DRIFT.index()] = 0.0f;
  struct Case {
    std::uint8_t key;
    double cutoff;
  };
  for (const Case c : {Case{69, 1000.0}, Case{81, 2000.0}, Case{57, 500.0}}) {
    auto s = make(v, env1_to_amp());
    s->note_on(0, c.key, 1.0f);
    render(*s, 1);
    const auto& bank = s->banks[0];
    if (c.key == 69) {
      EXPECT_NEAR(bank.osc1.inc[0], 0.00458325f, 0.00458325f * 1e-6f);
    }
    const double w = std::numbers::pi * c.cutoff / 96000.0, g = std::tan(w);
    EXPECT_NEAR(bank.ladder_g_target[0], g / (1.0 + g), 2e-4 * g / (1.0 + g)) << int(c.key);
  }
}

TEST(Synth, VoiceEndsOnFrame384AfterGateOffWithoutEnvelopeOnAmp) {
  auto s = make(defaults(), synth::Slots{});
  s->note_on(0, 60, 1.0f);
  render(*s, 4);
  note_off(*s, 60);
  std::size_t frames = 0;
  while (s->voices.alive[0] && frames < 1000) {
    render(*s, 1, 1);
    ++frames;
  }
  EXPECT_EQ(frames, 384u);
  EXPECT_TRUE(s->is_silent());
}

TEST(Synth, ReleaseWaitsForTheEnvelopeOnAmp) {
  synth::Values v = defaults();
  v[id::ENV1_RELEASE.index()] = 0.05f;
  auto s = make(v, env1_to_amp());
  s->note_on(0, 60, 1.0f);
  render(*s, 10);
  note_off(*s, 60);
  render(*s, 60);  // 40 ms: still releasing
  EXPECT_TRUE(s->voices.alive[0]);
  EXPECT_EQ(s->banks[0].end_fade[0], 1.0f);
  render(*s, 60);
  EXPECT_FALSE(s->voices.alive[0]);
}

// A Saw high enough to fade fully becomes its fundamental, scaled by the fade's gain.
TEST(Synth, HighSawFadesToItsFundamental) {
  synth::Values v = defaults();
  v[id::OSC1_WAVE.index()] = 2.0f;
  v[id::OSC1_LEVEL.index()] = 1.0f;
  v[id::OSC2_LEVEL.index()] = 0.0f;
  v[id::SUB_LEVEL.index()] = 0.0f;
  v[id::NOISE_LEVEL.index()] = 0.0f;
  v[id::MASTER_DRIFT.index()] = 0.0f;
  v[id::OSC1_COARSE.index()] = 0.0f;
  v[id::OSC1_OCTAVE.index()] = 0.0f;
  auto s = make(v, env1_to_amp());
  s->note_on(0, 127, 1.0f);  // 12.5 kHz, then moved to 20 kHz below
  const synth::BlockParams base = synth::BlockParams::from_layer(s->values, s->slots, s->voices, {});
  synth::BlockParams b = base;
  b.rate_os = 96000.0f;
  b.osc1_offset = 12.0f * std::log2(20000.0f / 12543.854f);
  auto& bank = s->banks[0];
  std::vector<float> x;
  for (int k = 0; k < 256; ++k) {
    bank.render_sources(b, synth::bank_voices(s->voices, 0), 64);
    for (std::size_t j = 0; j < 64; ++j) x.push_back(bank.block_x[8 * j]);
  }
  const double d = bank.osc1.inc[0], hz = d * 96000.0;
  ASSERT_NEAR(hz, 20000.0, 20.0);
  const double sinc = std::sin(std::numbers::pi * d) / (std::numbers::pi * d);
  const double expected = 2.0 / std::numbers::pi * std::pow(sinc, 4);
  EXPECT_NEAR(expected, 0.476468, 1e-3);
  const std::vector<float> tail(x.begin() + 4096, x.end());
  const dsp_test::Spectrum sp(tail, 96000.0);
  EXPECT_NEAR(sp.amplitude_near(hz), expected, expected * 0.01);
  EXPECT_LE(sp.db_near(2.0 * hz) - dsp_test::db(expected), -100.0);
}

TEST(Synth, SubFollowsOscillator2InSync) {
  synth::Values v = defaults();
  v[id::OSC1_LEVEL.index()] = 0.0f;
  v[id::OSC2_LEVEL.index()] = 0.0f;
  v[id::NOISE_LEVEL.index()] = 0.0f;
  v[id::SUB_LEVEL.index()] = 1.0f;
  v[id::MASTER_DRIFT.index()] = 0.0f;
  for (const bool sync : {false, true}) {
    auto s = make(v, env1_to_amp());
    s->note_on(0, 43, 1.0f);  // 97.999 Hz
    synth::BlockParams b = synth::BlockParams::from_layer(s->values, s->slots, s->voices, {});
    if (sync) {
      b.xmod_mode = 1;
      b.sync = true;
      b.osc1_offset = 7.0f;  // oscillator 1 elsewhere; the sub follows oscillator 2
    }
    b.osc2_offset = 0.0f;
    auto& bank = s->banks[0];
    std::vector<float> x;
    for (int k = 0; k < 600; ++k) {
      bank.render_sources(b, synth::bank_voices(s->voices, 0), 64);
      for (std::size_t j = 0; j < 64; ++j) x.push_back(bank.block_x[8 * j]);
    }
    const double master = 8.1757994 * std::exp2(43.0 / 12.0);
    EXPECT_NEAR(dsp_test::zero_crossing_hz(x, 96000.0), master / 2.0, master / 2.0 * 2e-4) << sync;
  }
}

// A synth on the block shortcuts beside one held to the per-frame path, played alike;
// `a` and `b` collect their left channels.
struct FastAndSlow {
  std::unique_ptr<Synth> fast, slow;
  std::vector<float> a, b;

  FastAndSlow(const synth::Values& v, const synth::Slots& s) : fast(make(v, s)), slow(make(v, s)) {
    for (auto& bank : slow->banks) bank.force_per_frame = true;
  }
  void both(std::size_t blocks, std::size_t frames) {
    auto x = render(*fast, blocks, frames);
    auto y = render(*slow, blocks, frames);
    a.insert(a.end(), x.begin(), x.end());
    b.insert(b.end(), y.begin(), y.end());
  }
  void notes_on(std::initializer_list<std::uint8_t> keys, float velocity = 0.8f) {
    for (const std::uint8_t k : keys) {
      fast->note_on(0, k, velocity);
      slow->note_on(0, k, velocity);
    }
  }
  void notes_off(std::initializer_list<std::uint8_t> keys) {
    for (const std::uint8_t k : keys) {
      note_off(*fast, k);
      note_off(*slow, k);
    }
  }
  void set(params::ParamId p, float value) {
    for (Synth* s : {fast.get(), slow.get()}) s->values[p.index()] = value;
  }
};

// The shortcuts for sustained chords, settled amplitudes and idle banks against the
// per-frame path, bit for bit, through a chord's attack, sustain, a Sustain change and
// the release.
TEST(Synth, HeldConstantAndIdlePathsEqualThePerFramePath) {
  dsp_test::FlushToZero ftz;
  synth::Values v = defaults();
  v[id::ENV1_ATTACK.index()] = 0.01f;
  v[id::ENV1_DECAY.index()] = 0.02f;
  v[id::ENV1_SUSTAIN.index()] = 0.6f;
  v[id::ENV2_SUSTAIN.index()] = 0.8f;
  v[id::ENV2_DECAY.index()] = 0.01f;
  FastAndSlow p(v, env1_to_amp());
  Synth& fast = *p.fast;
  p.both(3, 32);  // idle
  p.notes_on({60, 64, 67, 71, 74});
  p.both(100, 32);
  p.both(7, 13);
  const float before = fast.banks[0].env1.level[0];
  EXPECT_EQ(before, 0.6f);
  p.set(id::ENV1_SUSTAIN, 0.3f);
  p.fast->apply_envelopes();
  p.slow->apply_envelopes();
  p.both(1, 32);
  EXPECT_LT(fast.banks[0].env1.level[0], before);  // the next block moves toward it
  p.both(40, 32);
  p.notes_off({60, 64, 67, 71, 74});
  p.both(600, 32);
  EXPECT_TRUE(fast.is_silent());
  p.both(3, 32);
  ASSERT_EQ(p.a.size(), p.b.size());
  EXPECT_TRUE(dsp_test::all_finite(p.a));
  EXPECT_GT(dsp_test::peak(p.a), 0.01);
  EXPECT_TRUE(block_match::same_frames(p.a, p.b));
}

// A held note whose vibrato carries its oscillators back and forth across the point where
// their fade toward the fundamental starts (10 kHz), so the fade turns on and off inside
// blocks as well as between them: the block shortcuts against the per-frame path, bit for
// bit, with the sub, oscillator 2 an octave up and the factor at 2 and 4.
TEST(Synth, FadesTurningOnInsideABlockEqualThePerFramePath) {
  dsp_test::FlushToZero ftz;
  for (const float factor : {2.0f, 4.0f}) {
    SCOPED_TRACE(testing::Message() << "factor " << factor);
    synth::Values v = defaults();
    v[id::OSC2_OCTAVE.index()] = 1.0f;
    v[id::SUB_LEVEL.index()] = 0.5f;
    v[id::LFO1_RATE.index()] = 7.0f;
    v[id::MASTER_DRIFT.index()] = 0.0f;
    synth::Slots slots = env1_to_amp();
    slots[1] = MatrixSlot{.depth = 0.3f, .dest = ModDest::Pitch, .source = ModSource::Lfo1, .on = true};
    FastAndSlow p(v, slots);
    p.notes_on({111});
    for (std::size_t k = 0; k < 40; ++k) {
      const auto x = render(*p.fast, 3, 32, static_cast<std::uint64_t>(factor));
      const auto y = render(*p.slow, 3, 32, static_cast<std::uint64_t>(factor));
      ASSERT_TRUE(block_match::same_frames(x, y)) << "blocks from " << 3 * k;
    }
  }
}

// The amplitude stage's shortcuts (lanes at a fixed point keep their amplitude, a lone
// moving lane runs on its own) against stepping every lane each frame, bit for bit: the
// rendered blocks and the lanes' envelopes, fades and amplitudes after every block, through
// attacks and decays that end inside blocks, a held note, a release, a retrigger while
// releasing, two notes and the lane ends, at several rates and block lengths.
TEST(Synth, AmplitudeShortcutsEqualSteppingEveryLane) {
  // Both: both envelopes and velocity; Moving: LFO 1 as well, so every lane's amplitude
  // smoother moves.
  enum class Route { Env1, Env2, Both, Moving };
  struct Case {
    float fs;
    std::size_t frames;
    float env1_shape, env2_shape;  // 0 linear, 1 exponential
    Route route;
    bool amp_gate;
  };
  const Case cases[] = {
      {96000.0f, 32, 0.0f, 1.0f, Route::Env2, false},  {44100.0f, 17, 1.0f, 0.0f, Route::Env1, false},
      {44100.0f, 1, 1.0f, 1.0f, Route::Both, false},   {48000.0f, 5, 0.0f, 0.0f, Route::Moving, false},
      {192000.0f, 16, 0.0f, 1.0f, Route::Env1, false}, {48000.0f, 13, 1.0f, 0.0f, Route::Env2, true},
      {44100.0f, 32, 1.0f, 0.0f, Route::Both, false},  {48000.0f, 16, 0.0f, 1.0f, Route::Moving, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fs << " Hz, " << c.frames << " frames, shapes " << c.env1_shape << " "
                                    << c.env2_shape << ", route " << int(c.route) << (c.amp_gate ? ", Amp Gate" : ""));
    dsp_test::FlushToZero ftz;
    synth::Values v = defaults();
    v[id::ENV1_SHAPE.index()] = c.env1_shape;
    v[id::ENV2_SHAPE.index()] = c.env2_shape;
    v[id::ENV1_ATTACK.index()] = 0.003f;
    v[id::ENV1_DECAY.index()] = 0.011f;
    v[id::ENV1_SUSTAIN.index()] = 0.4f;
    v[id::ENV1_RELEASE.index()] = 0.013f;
    v[id::ENV2_ATTACK.index()] = 0.002f;
    v[id::ENV2_DECAY.index()] = 0.007f;
    v[id::ENV2_RELEASE.index()] = 0.009f;
    v[id::AMP_ENV_BYPASS.index()] = c.amp_gate ? 1.0f : 0.0f;
    synth::Slots slots{};
    const auto amp = [](ModSource source, float depth) {
      return MatrixSlot{.depth = depth, .dest = ModDest::Amp, .source = source, .on = true};
    };
    if (c.route == Route::Env1) slots[0] = amp(ModSource::Env1, 1.0f);
    if (c.route == Route::Env2) slots[0] = amp(ModSource::Env2, 1.0f);
    if (c.route == Route::Both || c.route == Route::Moving) {
      slots[0] = amp(ModSource::Env1, 0.6f);
      slots[1] = amp(ModSource::Env2, 0.45f);
      slots[2] = amp(ModSource::Velocity, 0.1f);
    }
    if (c.route == Route::Moving) slots[3] = amp(ModSource::Lfo1, 0.2f);
    auto fast = std::make_unique<Synth>(slots, v, SEEDS, c.fs);
    auto slow = std::make_unique<Synth>(slots, v, SEEDS, c.fs);
    for (auto& bank : slow->banks) bank.force_per_frame = true;
    const auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; };
    std::size_t moving_blocks = 0;
    // `ms` milliseconds of blocks, each compared: the output, every lane's amplitudes and
    // the state of the lanes that were sounding (the held-chord shortcut leaves the
    // envelopes of ended lanes where they are).
    const auto both = [&](float ms) {
      const auto blocks = static_cast<std::size_t>(ms * 0.001f * c.fs / static_cast<float>(c.frames)) + 1;
      for (std::size_t k = 0; k < blocks; ++k) {
        const auto sounding = slow->voices.alive;
        const auto x = render(*fast, 1, c.frames), y = render(*slow, 1, c.frames);
        ASSERT_TRUE(block_match::same_frames(x, y)) << "block " << k;
        const bank::RenderBank &a = fast->banks[0], &b = slow->banks[0];
        for (std::size_t f = 0; f < a.block_frames; ++f) ASSERT_TRUE(same(a.block_amp[f], b.block_amp[f])) << "frame " << f;
        ASSERT_TRUE(same(fast->voices.alive, slow->voices.alive)) << "block " << k;
        for (std::size_t i = 0; i < 8; ++i) {
          if (!sounding[i]) continue;
          for (const auto& [e, r] : {std::pair{&a.env1, &b.env1}, std::pair{&a.env2, &b.env2}}) {
            ASSERT_TRUE(same(e->level[i], r->level[i]) && e->stage[i] == r->stage[i]) << "block " << k << " lane " << i;
            ASSERT_TRUE(same(e->release_step[i], r->release_step[i]) && same(e->release_coef[i], r->release_coef[i]));
          }
          ASSERT_TRUE(same(a.end_fade[i], b.end_fade[i]) && same(a.amp_smooth[i], b.amp_smooth[i])) << "block " << k;
        }
        if (a.env1.stage[0] != qel_dsp::adsr::Stage::Sustain || a.env2.stage[0] != qel_dsp::adsr::Stage::Sustain)
          ++moving_blocks;
      }
    };
    const auto on = [&](std::uint8_t key) {
      fast->note_on(0, key, 0.8f);
      slow->note_on(0, key, 0.8f);
    };
    const auto off = [&](std::uint8_t key) {
      note_off(*fast, key);
      note_off(*slow, key);
    };
    on(60);
    both(25.0f);  // attack, decay, sustain
    off(60);
    both(4.0f);
    on(60);  // again while releasing
    both(10.0f);
    on(67);  // two lanes
    both(8.0f);
    off(60);
    both(22.0f);  // one lane releasing and ending beside a held one
    off(67);
    both(25.0f);
    EXPECT_GT(moving_blocks, 10u);
  }
}

// Solo notes struck again, and moved by Legato, at new velocities while they sound, the
// Env 2 weight scaled by velocity and a velocity route beside it: the block shortcuts
// against the per-frame path, bit for bit, while the weights glide and once the glides
// have fallen to exactly 0; Width 2 glides two lanes at once.
TEST(Synth, AmpWeightGlidesEqualThePerFramePath) {
  for (const bool legato : {false, true})
    for (const float width : {0.0f, 1.0f}) {
      SCOPED_TRACE(testing::Message() << (legato ? "Legato" : "struck again") << ", Width " << (width == 0.0f ? 1 : 2));
      dsp_test::FlushToZero ftz;
      synth::Values v = defaults();
      v[id::VOICE_MODE.index()] = 1.0f;
      v[id::LEGATO.index()] = legato ? 1.0f : 0.0f;
      v[id::STACK_WIDTH.index()] = width;
      synth::Slots slots{};
      slots[0] = MatrixSlot{.depth = 0.9f, .dest = ModDest::Amp, .source = ModSource::Env2, .scale_by = ModSource::Velocity,
                            .scale_shape = CurveShape::Log, .on = true};
      slots[1] = MatrixSlot{.depth = 0.1f, .dest = ModDest::Amp, .source = ModSource::Velocity, .on = true};
      FastAndSlow p(v, slots);
      const auto gliding = [&] {
        const bank::RenderBank& b = p.fast->banks[0];
        return std::any_of(b.amp_glide2.begin(), b.amp_glide2.end(), [](float g) { return g != 0.0f; });
      };
      p.notes_on({45}, 1.0f);
      p.both(40, 32);
      EXPECT_FALSE(gliding());  // a first note takes its weights at once
      p.notes_on({legato ? std::uint8_t{47} : std::uint8_t{45}}, 0.3f);
      p.both(1, 32);
      EXPECT_TRUE(gliding());
      p.both(9, 13);
      p.notes_on({50}, 0.9f);
      p.both(300, 32);
      EXPECT_FALSE(gliding());  // landed
      p.notes_off({45, 47, 50});
      p.both(600, 32);
      ASSERT_EQ(p.a.size(), p.b.size());
      EXPECT_GT(dsp_test::peak(p.a), 0.01);
      EXPECT_EQ(std::memcmp(p.a.data(), p.b.data(), p.a.size() * sizeof(float)), 0);
    }
}

// High notes, where the oscillators and the sub fade toward their fundamentals, held (the
// block set-up's fades remembered from the block before), under a pitch LFO, with drift
// and with a change of coarse tuning: the same bits as working the fades out every block.
TEST(Synth, RememberedFadesEqualWorkingThemOut) {
  struct Case {
    float drift;
    float lfo_depth;  // pitch, semitones at full depth
    float sync;       // "Cross Mod Type" 1: the sub follows oscillator 2
  };
  for (const Case c : {Case{0.0f, 0.0f, 0.0f}, Case{0.7f, 0.0f, 0.0f}, Case{0.0f, 0.3f, 0.0f}, Case{0.0f, 0.0f, 1.0f}}) {
    SCOPED_TRACE(testing::Message() << "drift " << c.drift << ", LFO " << c.lfo_depth << ", sync " << c.sync);
    dsp_test::FlushToZero ftz;
    synth::Values v = defaults();
    v[id::MASTER_DRIFT.index()] = c.drift;
    v[id::CROSS_MOD_TYPE.index()] = c.sync;
    v[id::OSC1_WAVE.index()] = 2.0f;
    v[id::OSC2_WAVE.index()] = 3.0f;
    v[id::OSC1_COARSE.index()] = 12.0f;
    v[id::OSC2_COARSE.index()] = 11.0f;
    v[id::SUB_LEVEL.index()] = 0.5f;
    synth::Slots slots = env1_to_amp();
    slots[1] = MatrixSlot{.depth = c.lfo_depth, .dest = ModDest::Pitch, .source = ModSource::Lfo1, .on = c.lfo_depth != 0.0f};
    FastAndSlow p(v, slots);
    p.notes_on({100, 108, 112, 115});
    p.both(60, 32);
    float mix = 0.0f;  // a fade at work somewhere (in sync they stay off here)
    for (const auto& bank : p.fast->banks) {
      const bank::BlockMemos::Fades& f = bank.memos.fades;
      for (std::size_t i = 0; i < 8; ++i) mix = std::max({mix, f.fade1[0][i], f.fade2[0][i], f.fade_sub[0][i]});
    }
    if (c.sync == 0.0f) {
      EXPECT_GT(mix, 0.0f);
    }
    p.both(5, 13);
    p.set(id::OSC1_COARSE, 19.0f);
    p.both(30, 32);
    // Sync switched: the sub follows the other oscillator at unchanged increments.
    p.set(id::CROSS_MOD_TYPE, 1.0f - c.sync);
    p.both(30, 32);
    p.notes_off({100, 108, 112, 115});
    p.both(20, 32);
    ASSERT_EQ(p.a.size(), p.b.size());
    EXPECT_TRUE(dsp_test::all_finite(p.a));
    EXPECT_GT(dsp_test::peak(p.a), 0.01);
    EXPECT_TRUE(block_match::same_frames(p.a, p.b));
  }
}

// The control-rate stage's lane values kept from the block before, and fades taken as off
// without their arithmetic, against working both out every block, bit for bit: a chord
// whose top note sits at the fade's 10 kHz edge under a pitch LFO, held, then a change to
// each setting the values are worked from, blocks of 1 and 13 frames, and a note added.
TEST(Synth, RememberedLaneValuesEqualWorkingThemOut) {
  using Set = std::vector<std::pair<params::ParamId, float>>;
  struct Case {
    Set base, change;
  };
  const Case cases[] = {
      {{}, {}},
      {{}, {{id::CUTOFF, 3000.0f}}},
      {{}, {{id::RESONANCE, 0.7f}}},
      {{}, {{id::DRIVE, 2.5f}}},
      {{}, {{id::FILTER_KEY_TRACK, 0.5f}}},
      {{{id::OSC1_WAVE, 3.0f}}, {{id::OSC1_PW, 0.2f}}},
      {{{id::OSC2_WAVE, 3.0f}}, {{id::OSC2_PW, 0.8f}}},
      {{}, {{id::MASTER_DRIFT, 0.8f}}},
      {{}, {{id::OSC2_FINE, 7.0f}}},
      {{{id::CROSS_MOD_TYPE, 2.0f}}, {{id::CROSS_MOD_AMOUNT, 0.6f}}},
  };
  synth::Slots slots = env1_to_amp();
  slots[1] = MatrixSlot{.depth = 0.3f, .dest = ModDest::Pitch, .source = ModSource::Lfo1, .on = true};
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(testing::Message() << "case " << k);
    dsp_test::FlushToZero ftz;
    synth::Values v = defaults();
    v[id::OSC1_COARSE.index()] = 12.0f;  // key 111 near 10 kHz
    v[id::OSC1_WAVE.index()] = 2.0f;
    for (const auto& [param, x] : cases[k].base) v[param.index()] = x;
    FastAndSlow p(v, slots);
    p.notes_on({111, 60});
    p.both(16, 32);
    EXPECT_TRUE(p.fast->banks[0].memos.values.valid);
    EXPECT_FALSE(p.slow->banks[0].memos.values.valid);  // the reference works them out every block
    for (const auto& [param, x] : cases[k].change) p.set(param, x);
    p.both(10, 32);
    p.both(3, 1);
    p.both(4, 13);
    p.notes_on({64});
    p.both(8, 32);
    ASSERT_EQ(p.a.size(), p.b.size());
    EXPECT_TRUE(dsp_test::all_finite(p.a));
    EXPECT_GT(dsp_test::peak(p.a), 0.01);
    EXPECT_TRUE(block_match::same_frames(p.a, p.b));
  }
}

// The oscillators' runs away from their edges against testing every sample (the
// per-frame path), bit for bit: every pair of waves, alone and with the sub, noise,
// vibrato, PWM and pan from each LFO shape, widths near their limits, each cross-mod mode,
// silent oscillators, lanes left idle, a held chord with a short note coming and going,
// each factor, and control blocks of 1 to 32 frames.
TEST(Synth, OscillatorRunsAwayFromEdgesEqualTestingEverySample) {
  struct Case {
    std::uint64_t factor;
    float wave1, wave2;
    std::size_t notes;  // from `base` up in fifths; lanes past them idle
    std::vector<std::pair<params::ParamId, float>> set;
    int base = 24;
  };
  std::vector<Case> cases;
  for (int w = 0; w < 16; ++w)
    cases.push_back({std::uint64_t{2} << (w % 3), float(w / 4), float(w % 4), w % 2 == 0 ? 8u : 3u,
                     w % 5 == 1 ? std::vector<std::pair<params::ParamId, float>>{{id::SUB_LEVEL, 0.6f}}
                                : std::vector<std::pair<params::ParamId, float>>{}});
  cases.push_back({2, 3.0f, 3.0f, 8, {{id::OSC1_PW, 0.05f}, {id::OSC2_PW, 0.95f}, {id::NOISE_LEVEL, 0.4f}}});
  cases.push_back({4, 2.0f, 1.0f, 1, {{id::OSC1_LEVEL, 0.0f}, {id::SUB_LEVEL, 0.7f}}});
  cases.push_back({8, 3.0f, 2.0f, 5, {{id::OSC2_LEVEL, 0.0f}}});
  // The sub alone, fading toward its fundamental on the top notes.
  cases.push_back({2, 2.0f, 2.0f, 5, {{id::OSC1_LEVEL, 0.0f}, {id::OSC2_LEVEL, 0.0f}, {id::SUB_LEVEL, 0.8f},
                                      {id::OSC1_OCTAVE, 2.0f}}, 88});
  for (float mode = 1.0f; mode <= 4.0f; mode += 1.0f)
    cases.push_back({2, 2.0f, 3.0f, 6, {{id::CROSS_MOD_TYPE, mode}, {id::CROSS_MOD_AMOUNT, 0.5f}}});
  synth::Slots slots = env1_to_amp();
  slots[1] = MatrixSlot{.depth = 0.3f, .dest = ModDest::Pitch, .source = ModSource::Lfo1, .on = true};
  slots[2] = MatrixSlot{.depth = 0.45f, .dest = ModDest::PwmBoth, .source = ModSource::Lfo1, .on = true};
  constexpr std::size_t FRAMES[] = {1, 2, 3, 5, 8, 13, 16, 17, 31, 32};
  dsp_test::IsaGuard guard;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The checked builds run the oscillators many times slower: the CPU's own code only.
  const std::initializer_list<tarsen_dsp::simd::Isa> isas{tarsen_dsp::simd::active_isa()};
#else
  const std::initializer_list<tarsen_dsp::simd::Isa> isas{tarsen_dsp::simd::Isa::Sse, tarsen_dsp::simd::Isa::Avx2};
#endif
  for (const auto isa : isas) {
    for (std::size_t k = 0; k < cases.size() && guard.force(isa); ++k) {
      const Case& c = cases[k];
      SCOPED_TRACE(testing::Message() << "case " << k << (isa == tarsen_dsp::simd::Isa::Avx2 ? ", AVX2" : ", SSE"));
      dsp_test::FlushToZero ftz;
      synth::Values v = defaults();
      v[id::OSC1_WAVE.index()] = c.wave1;
      v[id::OSC2_WAVE.index()] = c.wave2;
      v[id::LFO1_RATE.index()] = 6.0f;
      v[id::LFO1_SHAPE.index()] = float(k % 6);
      // Quick envelopes, so the chord holds and a short note comes and goes.
      for (const auto p : {id::ENV1_ATTACK, id::ENV1_DECAY, id::ENV1_RELEASE, id::ENV2_ATTACK, id::ENV2_DECAY})
        v[p.index()] = 0.004f;
      v[id::ENV1_SUSTAIN.index()] = 0.7f;
      for (const auto& [p, x] : c.set) v[p.index()] = x;
      slots[3] = MatrixSlot{.depth = 0.8f, .dest = ModDest::Pan, .source = ModSource::Lfo1, .on = k % 2 == 0};
      FastAndSlow p(v, slots);
      for (std::size_t n = 0; n < c.notes; ++n) {
        p.fast->note_on(0, static_cast<std::uint8_t>(c.base + 7 * int(n)), 0.9f);
        p.slow->note_on(0, static_cast<std::uint8_t>(c.base + 7 * int(n)), 0.9f);
      }
      // Bank 0's sources, amplitudes and pan gains of each block.
      const auto step = [&](Synth& s, std::size_t frames, std::vector<float>& out) {
        const synth::BlockParams b =
            synth::BlockParams::from_layer(s.values, s.slots, s.voices, {.factor = c.factor, .sample_rate = FS});
        bank::RenderBank& bank = s.banks[0];
        if (!bank.render_sources(b, synth::bank_voices(s.voices, 0), frames * c.factor)) return;
        out.insert(out.end(), bank.block_x.begin(), bank.block_x.begin() + 8 * frames * c.factor);
        for (const auto* rows : {&bank.block_amp, &bank.block_pan_l, &bank.block_pan_r})
          for (std::size_t f = 0; f < frames; ++f) out.insert(out.end(), (*rows)[f].begin(), (*rows)[f].end());
      };
      const auto short_note = static_cast<std::uint8_t>(c.base + 7 * int(c.notes) + 2);
      for (std::size_t block = 0; block < 110; ++block) {
        if (block == 40) p.notes_on({short_note});
        if (block == 46) p.notes_off({short_note});
        // The chord's sustain moves away and back over a long block and a short one: the
        // held blocks' amplitudes come again.
        if (block == 99 || block == 100) {
          p.set(id::ENV1_SUSTAIN, block == 99 ? 0.3f : 0.7f);
          p.fast->apply_envelopes();
          p.slow->apply_envelopes();
        }
        const std::size_t frames = FRAMES[block % std::size(FRAMES)];
        step(*p.fast, frames, p.a);
        step(*p.slow, frames, p.b);
      }
      ASSERT_EQ(p.a.size(), p.b.size());
      EXPECT_TRUE(dsp_test::all_finite(p.a));
      EXPECT_GT(dsp_test::peak(p.a), 0.01);
      EXPECT_TRUE(block_match::same_frames(p.a, p.b, 8));
    }
  }
}

// A layer with nothing sounding only moves its clocks on: LFO 1, its sample-and-hold
// draws, the drift walks and the LFO 1 delay clocks end where the banks' full step
// leaves them, so the notes after a rest come out bit for bit the same.
TEST(Synth, RestStepKeepsTheClocksOfTheFullPath) {
  struct Case {
    std::uint64_t factor;
    std::size_t frames;
    float drift;
    float lfo1_shape;  // 5: sample and hold
    bool lfo1_free;
  };
  for (const Case c : {Case{2, 32, 0.0f, 0.0f, false}, Case{2, 13, 0.8f, 5.0f, true}, Case{8, 32, 0.5f, 5.0f, true},
                       Case{4, 7, 1.0f, 1.0f, false}, Case{2, 1, 0.3f, 5.0f, true}}) {
    SCOPED_TRACE(testing::Message() << "factor " << c.factor << ", " << c.frames << " frames");
    dsp_test::FlushToZero ftz;
    synth::Values v = defaults();
    v[id::MASTER_DRIFT.index()] = c.drift;
    v[id::LFO1_SHAPE.index()] = c.lfo1_shape;
    v[id::LFO1_FREE_RUN.index()] = c.lfo1_free ? 1.0f : 0.0f;
    v[id::LFO1_RATE.index()] = 7.3f;
    v[id::LFO1_DELAY_TIME.index()] = 0.4f;
    v[id::LFO1_FADE.index()] = 0.3f;
    v[id::ENV1_RELEASE.index()] = 0.01f;
    synth::Slots slots = env1_to_amp();
    slots[1] = MatrixSlot{.depth = 0.5f, .dest = ModDest::Pitch, .source = ModSource::Lfo1, .on = true};
    slots[2] = MatrixSlot{.depth = 0.7f, .dest = ModDest::Lfo1Rate, .source = ModSource::Lfo1, .on = true};
    auto fast = make(v, slots);
    auto slow = make(v, slots);
    for (auto& b : slow->banks) b.force_per_frame = true;
    std::vector<float> a, b;
    auto both = [&](std::size_t blocks) {
      auto x = render(*fast, blocks, c.frames, c.factor);
      auto y = render(*slow, blocks, c.frames, c.factor);
      a.insert(a.end(), x.begin(), x.end());
      b.insert(b.end(), y.begin(), y.end());
    };
    both(300);  // never played
    for (const std::uint8_t k : {48, 55, 62}) {
      fast->note_on(0, k, 0.9f);
      slow->note_on(0, k, 0.9f);
    }
    both(40);
    for (const std::uint8_t k : {48, 55, 62}) {
      note_off(*fast, k);
      note_off(*slow, k);
    }
    // The release, then a rest with the lanes' rate modulation left over.
    both(std::max<std::size_t>(200, 4000 / c.frames));
    EXPECT_TRUE(fast->is_silent());
    fast->note_on(0, 60, 0.7f);
    slow->note_on(0, 60, 0.7f);
    both(40);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_GT(dsp_test::peak(a), 0.01);
    EXPECT_TRUE(block_match::same_frames(a, b));
    for (std::size_t k = 0; k < synth::BANKS; ++k) {
      fast->banks[k].catch_up();
      const bank::RenderBank &x = fast->banks[k], &y = slow->banks[k];
      for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(x.lfo1[i].phase, y.lfo1[i].phase);
        EXPECT_EQ(x.lfo1[i].sample_hold, y.lfo1[i].sample_hold);
        EXPECT_EQ(x.since_trigger[i], y.since_trigger[i]);
        EXPECT_EQ(x.osc1.drift[i], y.osc1.drift[i]);
        EXPECT_EQ(x.osc2.drift[i], y.osc2.drift[i]);
      }
    }
  }
}

TEST(Synth, ExtremeRoutesStayFiniteInEveryModeAndFactor) {
  dsp_test::FlushToZero ftz;
  synth::Slots slots = env1_to_amp();
  const ModDest dests[] = {ModDest::Pitch, ModDest::CrossModSweep, ModDest::PwmBoth, ModDest::Cutoff,
                           ModDest::Resonance, ModDest::CrossModAmt, ModDest::Pan, ModDest::Osc1Pwm,
                           ModDest::Osc2Pwm, ModDest::Env1Scale, ModDest::Lfo1Rate, ModDest::Env2Sustain,
                           ModDest::Env1Sustain, ModDest::Env2Scale, ModDest::Amp};
  for (std::size_t i = 1; i < 16; ++i)
    slots[i] = MatrixSlot{.depth = i % 2 ? 1.0f : -1.0f,
                          .dest = dests[i - 1],
                          .source = ModSource::Key,
                          .curve_group = CurveGroup::Bipolar,
                          .curve_shape = CurveShape::Exp,
                          .on = true};
  for (int mode = 0; mode < 5; ++mode)
    for (const std::uint64_t factor : {2u, 4u, 8u})
      for (int wave = 0; wave < 4; ++wave) {
        synth::Values v = defaults();
        v[id::CROSS_MOD_TYPE.index()] = float(mode);
        v[id::CROSS_MOD_AMOUNT.index()] = 1.0f;
        v[id::OSC1_WAVE.index()] = float(wave);
        v[id::OSC2_WAVE.index()] = float(3 - wave);
        v[id::SUB_LEVEL.index()] = 1.0f;
        v[id::NOISE_LEVEL.index()] = 1.0f;
        v[id::RESONANCE.index()] = 1.0f;
        v[id::DRIVE.index()] = 1000.0f;
        v[id::MASTER_DRIFT.index()] = 1.0f;
        auto s = make(v, slots);
        s->note_on(0, 127, 1.0f);
        s->note_on(0, 0, 1.0f);
        const auto y = render(*s, 20, 32, factor);
        ASSERT_TRUE(dsp_test::all_finite(y)) << "mode " << mode << " factor " << factor << " wave " << wave;
        for (const auto& b : s->banks) {
          for (float inc : b.osc1.inc) ASSERT_TRUE(inc >= 0.0f && inc <= 0.5f);
          for (const auto& st : b.ladder_s)
            for (float x : st) ASSERT_TRUE(std::isfinite(x));
        }
      }
}

TEST(Synth, LfoAdvancesByBlockLength) {
  synth::Values v = defaults();
  v[id::LFO2_RATE.index()] = 5.0f;
  v[id::LFO2_SYNC.index()] = 0.0f;
  v[id::LFO1_RATE.index()] = 5.0f;
  v[id::LFO1_SYNC.index()] = 0.0f;
  auto s = make(v, env1_to_amp());
  s->note_on(0, 60, 1.0f);
  render(*s, 1, 32);
  const float lfo1_start = s->banks[0].lfo1[0].phase;
  s->lfo2_phase = 0.0f;
  render(*s, 1, 32);
  render(*s, 1, 8);
  EXPECT_NEAR(s->lfo2_phase, 1.25f * 5.0f / 1500.0f, 1e-7f);
  EXPECT_NEAR(s->banks[0].lfo1[0].phase - lfo1_start, 1.25f * 5.0f / 1500.0f, 1e-6f);
}

TEST(Synth, LinkedLfo2FollowsAndDrawsOnWrap) {
  auto s = make(defaults(), env1_to_amp());
  s->values[id::LFO2_SHAPE.index()] = 5.0f;
  std::vector<float> l(64), r(64);
  s->render_control_block(l, r, 0.7f, 2);
  const float held = s->lfo2_held;
  s->render_control_block(l, r, 0.9f, 2);
  EXPECT_EQ(s->lfo2_phase, 0.9f);
  EXPECT_EQ(s->lfo2_held, held);
  s->render_control_block(l, r, 0.05f, 2);
  EXPECT_NE(s->lfo2_held, held);
  EXPECT_EQ(s->lfo2_output(), s->lfo2_held);
  s->render_control_block(l, r, std::numeric_limits<float>::quiet_NaN(), 2);
  EXPECT_EQ(s->lfo2_phase, 0.0f);
}

}  // namespace
