#include <qel7t-engine/bridge.h>
#include <qel7t-engine/engine.h>
#include <quillframe-core/num.h>

#include <dsp_test/ftz.h>
#include <dsp_test/signal.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace qel7t_engine;
using bridge::Qel7tEngine;
using quillframe_bridge::engine::Transport;
using quillframe_bridge::note::NoteEvent;
namespace id = params::id;
using qel7t::arp_row;
using qel7t::ArpField;
using qel7t::LayerSetup;
using qel7t::setup_row;

constexpr float FS = 48000.0f;

std::unique_ptr<Qel7tEngine> make(float fs = FS) {
  auto e = std::make_unique<Qel7tEngine>(fs);
  e->reset();
  return e;
}

// Renders `frames` stereo frames in host blocks of `block`.
void render(Qel7tEngine& e, std::size_t frames, std::size_t block = 256, std::vector<float>* left = nullptr,
            std::vector<float>* right = nullptr) {
  std::vector<float> l(block), r(block);
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n = std::min(block, frames - done);
    std::span<float> ch[2] = {{l.data(), n}, {r.data(), n}};
    e.process(ch);
    if (left) left->insert(left->end(), l.begin(), l.begin() + n);
    if (right) right->insert(right->end(), r.begin(), r.begin() + n);
    done += n;
  }
}

std::size_t alive(const synth::Synth& s) {
  std::size_t n = 0;
  for (bool a : s.voices.alive) n += a;
  return n;
}

std::size_t gated(const synth::Synth& s) {
  std::size_t n = 0;
  for (bool g : s.voices.gate) n += g;
  return n;
}

TEST(EngineBlocks, CutAtThirtyTwoFramesAndAtArpeggiatorSteps) {
  dsp_test::FlushToZero ftz;
  auto e = make();
  render(*e, 100, 100);
  EXPECT_EQ(std::vector<std::uint32_t>(e->engine.control_blocks().begin(), e->engine.control_blocks().end()),
            (std::vector<std::uint32_t>{32, 32, 32, 4}));

  // 120 bpm at 48 kHz, 1/16 steps: one step every 6000 frames from the key press.
  e->set_param(arp_row(0, ArpField::On), 1.0f);
  e->set_param(arp_row(0, ArpField::Rate), 3.0f);
  e->note(NoteEvent::note_on(0, 60, 0.8f));
  render(*e, 5990, 10);
  EXPECT_EQ(gated(e->engine.synth(0)), 0u);  // the first step's note ended at half its step
  render(*e, 100, 100);
  ASSERT_FALSE(e->engine.control_blocks().empty());
  EXPECT_EQ(e->engine.control_blocks()[0], 10u);
  EXPECT_EQ(gated(e->engine.synth(0)), 1u);  // the next step played where the block was cut
}

// Both layers arpeggiate key 60 in 1/16 steps while the transport plays from beat 0;
// 6000 frames later step 1 (beat 0.25) is due at the start of the next block.
TEST(EngineTransport, HostBeatWithinAThousandthKeepsTheArpeggiatorsOnTheirClock) {
  dsp_test::FlushToZero ftz;
  struct Case {
    const char* what;
    bool restarted;  // the transport stopped and started again
    double offset;   // host beat minus the engine's own
    double next;     // both arpeggiators' next event afterwards
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Case c : {Case{"same beat", false, 0.0, 0.25}, Case{"0.0009 ahead", false, 0.0009, 0.25},
                       Case{"0.0009 behind", false, -0.0009, 0.25}, Case{"0.0011 ahead", false, 0.0011, 0.5},
                       Case{"a beat ahead", false, 1.0, 1.25},
                       Case{"a beat behind", false, -1.0, -0.75}, Case{"restarted", true, 0.0005, 0.5},
                       Case{"no beat timeline", false, nan, 0.25}}) {
    auto e = make();
    e->engine.set_transport(true, 0.0);
    for (std::uint32_t row : {377u, 381u, 388u}) e->set_param(row, 1.0f);  // layer 2, both arps on
    e->note(NoteEvent::note_on(0, 60, 0.8f));
    render(*e, 6000, 250);
    ASSERT_EQ(e->engine.arp(0).next_event(), 0.25) << c.what;
    const double own = e->engine.beat();
    if (c.restarted) e->engine.set_transport(false, own);
    e->engine.set_transport(true, own + c.offset);
    EXPECT_EQ(e->engine.beat(), std::isnan(c.offset) ? own : own + c.offset) << c.what;
    for (std::size_t layer = 0; layer < 2; ++layer) {
      EXPECT_DOUBLE_EQ(e->engine.arp(layer).next_event(), c.next) << c.what << " layer " << layer + 1;
    }
  }
}

TEST(EngineNotes, LayerSwitchAndSplitChooseTheLayers) {
  dsp_test::FlushToZero ftz;
  struct Case {
    bool layer2, split;
    std::uint8_t key;
    std::size_t voices1, voices2;
  };
  for (const Case c : {Case{false, true, 59, 1, 0}, Case{true, false, 59, 1, 1}, Case{true, true, 60, 1, 0},
                       Case{true, true, 59, 0, 1}}) {
    auto e = make();
    e->set_param(setup_row(LayerSetup::Layer2), c.layer2);
    e->set_param(setup_row(LayerSetup::Split), c.split);
    e->set_param(setup_row(LayerSetup::SplitPoint), 60);
    e->note(NoteEvent::note_on(0, c.key, 0.8f));
    EXPECT_EQ(alive(e->engine.synth(0)), c.voices1) << c.layer2 << c.split << int(c.key);
    EXPECT_EQ(alive(e->engine.synth(1)), c.voices2) << c.layer2 << c.split << int(c.key);
  }
  // A note-off reaches layer 2 even after it was switched off.
  auto e = make();
  e->set_param(setup_row(LayerSetup::Layer2), 1);
  e->note(NoteEvent::note_on(0, 64, 0.8f));
  e->set_param(setup_row(LayerSetup::Layer2), 0);
  e->note(NoteEvent::note_off(0, 64, 0.0f));
  EXPECT_FALSE(e->engine.synth(1).voices.gate[0]);
}

TEST(EngineNotes, SustainPedalHoldsAndRestrikesReleaseTheHeldInstance) {
  dsp_test::FlushToZero ftz;
  auto e = make();
  const auto gates = [&] { return gated(e->engine.synth(0)); };
  e->note(NoteEvent::midi(0xB0, 64, 64));
  e->note(NoteEvent::note_on(3, 60, 0.8f));
  e->note(NoteEvent::note_off(3, 60, 0.0f));
  EXPECT_EQ(gates(), 1u);
  e->note(NoteEvent::note_on(3, 60, 0.8f));  // the held one is released first
  EXPECT_EQ(gates(), 1u);
  EXPECT_EQ(alive(e->engine.synth(0)), 2u);
  e->note(NoteEvent::note_off(3, 60, 0.0f));
  e->note(NoteEvent::midi(0xB0, 64, 63));
  EXPECT_FALSE(e->engine.sustain_down());
  EXPECT_EQ(gates(), 0u);
}

TEST(EngineAdapter, RowsReachTheirTargets) {
  dsp_test::FlushToZero ftz;
  auto e = make();
  const auto& s1 = e->engine.synth(0);
  const auto& s2 = e->engine.synth(1);
  e->set_param(1, 7.0f);
  EXPECT_EQ(s1.values[id::OSC1_COARSE.index()], 0.0f);
  e->set_param(85, 3.0f);
  EXPECT_EQ(s2.values[id::OSC2_OCTAVE.index()], -1.0f);
  e->set_param(151, 0.5f);  // a global row reaches both layers
  EXPECT_EQ(s1.values[id::MASTER_TUNE.index()], s2.values[id::MASTER_TUNE.index()]);
  e->set_param(187, 6.0f);
  EXPECT_EQ(static_cast<int>(s1.slots[0].dest), 6);
  e->set_param(187, 16.0f);
  EXPECT_EQ(static_cast<int>(s1.slots[0].dest), 0);
  e->set_param(188, 11.0f);
  EXPECT_EQ(static_cast<int>(s1.slots[0].curve_group), 3);
  EXPECT_EQ(static_cast<int>(s1.slots[0].curve_shape), 2);
  e->set_param(281 + 6, 1.0f);  // layer 2 slot 2 on
  EXPECT_TRUE(s2.slots[1].on);
  e->set_param(60, -0.5f);  // layer 1 slot 2 depth
  EXPECT_EQ(s1.slots[1].depth, -0.5f);
  e->set_param(379, 200.0f);
  EXPECT_EQ(e->engine.split_key, 127);
  e->set_param(379, -3.0f);
  EXPECT_EQ(e->engine.split_key, 0);
  const auto before = s1.values;
  e->set_param(395, 1.0f);
  e->set_param(10, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(s1.values, before);
}

TEST(EngineAdapter, UnusableTemposKeepTheLastOne) {
  dsp_test::FlushToZero ftz;
  auto e = make();
  for (double tempo : {140.0, 0.0, -5.0, std::nan(""), 1e39, 20000.0}) {
    e->transport(Transport{tempo, 0.0, 4, 4, false});
  }
  EXPECT_EQ(e->engine.tempo(), 140.0f);
  EXPECT_EQ(e->engine.synth(1).tempo, 140.0f);
  e->set_param(arp_row(0, ArpField::Rate), 3.0f);
  const double frames = e->engine.arp(0).step_length() * 60.0 / e->engine.tempo() * FS;
  EXPECT_NEAR(frames, 5142.86, 0.01);
}

TEST(EngineAdapter, PerformanceControls) {
  dsp_test::FlushToZero ftz;
  auto e = make();
  e->note(NoteEvent::pitch_bend(0, 16383, 1.5f));
  EXPECT_EQ(e->engine.synth(0).pitch_bend, 1.0f);
  EXPECT_EQ(e->engine.synth(1).pitch_bend, 0.0f);
  for (auto [raw, wheel] : {std::pair{0, 0.0f}, {1, 0.0f}, {127, 1.0f}, {64, 64.0f / 127.0f}}) {
    e->note(NoteEvent::midi(0xB0, 1, static_cast<std::uint8_t>(raw)));
    EXPECT_EQ(e->engine.synth(0).mod_wheel, wheel) << raw;
  }
  e->note(NoteEvent::note_on(0, 60, 0.8f));
  e->note(NoteEvent::note_on(1, 60, 0.8f));
  e->note(NoteEvent::midi(0xA1, 60, 127));
  const auto& v = e->engine.synth(0).voices;
  int alive_on[2] = {0, 0};
  for (std::size_t i = 0; i < voice::VOICES; ++i) {
    if (!v.alive[i]) continue;
    EXPECT_EQ(v.pressure[i], v.channel[i] == 1 ? 1.0f : 0.0f) << "voice " << i;
    if (v.channel[i] < 2) ++alive_on[v.channel[i]];
  }
  // Both channels' notes sound, so the pressure checks above did run.
  EXPECT_GT(alive_on[0], 0);
  EXPECT_GT(alive_on[1], 0);
}

TEST(EngineAdapter, MonoIsTheMixOfATwinStereoEngine) {
  dsp_test::FlushToZero ftz;
  auto mono = make();
  auto stereo = make();
  for (auto* e : {mono.get(), stereo.get()}) {
    e->set_param(40, -0.5f);  // panned, so that the channels differ
    e->note(NoteEvent::note_on(0, 57, 0.9f));
  }
  std::vector<float> m(150), l(150), r(150);
  std::span<float> one[1] = {m};
  mono->process(one);
  std::span<float> two[2] = {l, r};
  stereo->process(two);
  for (std::size_t i = 0; i < 150; ++i) ASSERT_EQ(m[i], (l[i] + r[i]) * 0.5f) << i;
  EXPECT_NE(l[149], r[149]);
}

TEST(EngineAdapter, ScopeOfASilentLayerIsZeros) {
  dsp_test::FlushToZero ftz;
  auto e = make();
  e->shown(0, 1);  // layer 2, which is off
  render(*e, 1024, 512);
  std::vector<std::size_t> runs;
  bool zeros = true;
  e->scope([&](std::span<const float> s) {
    runs.push_back(s.size());
    for (float x : s) zeros = zeros && x == 0.0f;
  });
  EXPECT_EQ(runs, (std::vector<std::size_t>{256, 256, 256, 256}));
  EXPECT_TRUE(zeros);

  e->shown(0, 2);
  render(*e, 512, 512);
  bool called = false;
  e->scope([&](std::span<const float>) { called = true; });
  EXPECT_FALSE(called);

  // Layer 1 shown and playing: its own samples, one per host frame.
  e->shown(0, 0);
  e->shown(1, 1);  // other slots do not count
  e->note(NoteEvent::note_on(0, 60, 0.8f));
  render(*e, 600, 200);
  std::size_t total = 0;
  float peak = 0.0f;
  e->scope([&](std::span<const float> s) {
    total += s.size();
    for (float x : s) peak = std::max(peak, std::fabs(x));
  });
  EXPECT_EQ(total, 600u);
  EXPECT_GT(peak, 0.0f);
}

TEST(EngineAdapter, MetersAreTakenOnce) {
  dsp_test::FlushToZero ftz;
  auto e = make();
  e->note(NoteEvent::note_on(0, 60, 0.8f));
  render(*e, 2048);
  float layer1 = 0.0f;
  e->meters([&](std::uint32_t pair, float l, float) {
    if (pair == 0) layer1 = l;
  });
  EXPECT_GT(layer1, 0.0f);
  e->meters([&](std::uint32_t, float l, float r) {
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
  });
}

TEST(EngineOutput, PanGainsAndHighPassCoefficient) {
  dsp_test::FlushToZero ftz;
  auto e = make(44100.0f);
  e->set_param(40, -1.0f);
  render(*e, 44100, 256);
  const float level = e->engine.synth(0).values[id::LAYER_LEVEL.index()];
  EXPECT_EQ(e->engine.gain(0).target_left, std::cos(0.0f) * std::numbers::sqrt2_v<float> * level);
  // Taken at once by the silent layer.
  EXPECT_EQ(e->engine.gain(0).left, e->engine.gain(0).target_left);
  EXPECT_EQ(e->engine.gain(0).right, 0.0f);
  const float t = std::tan(std::numbers::pi_v<float> * 20.0f / 44100.0f);
  EXPECT_EQ(e->engine.high_pass(0).g, t / (1.0f + t));

  engine::HighPass hp;
  hp.sample_rate = 30000.0f;
  hp.set_cutoff(18000.0f);
  const float t2 = std::tan(std::numbers::pi_v<float> * 13500.0f / 30000.0f);
  EXPECT_EQ(hp.g, t2 / (1.0f + t2));
}

// Mid-note switch to High: both stages take factor 8 and fade in once from their last
// frame, so the sound goes on at its level without a click.
TEST(EngineOutput, QualitySwitchRestartsTheStagesWithoutAClick) {
  dsp_test::FlushToZero ftz;
  auto e = make();
  e->set_param(setup_row(LayerSetup::Layer2), 1.0f);  // layer 2 on: both layers play
  e->note(NoteEvent::note_on(0, 69, 0.8f));
  std::vector<float> left;
  render(*e, 9600, 256, &left);
  EXPECT_EQ(e->engine.output_stage(0).factor(), 2u);
  EXPECT_EQ(e->engine.output_stage(1).factor(), 2u);
  e->set_param(155, 1.0f);  // "Quality": High
  render(*e, 4800, 256, &left);
  EXPECT_EQ(e->engine.output_stage(0).factor(), 8u);
  EXPECT_EQ(e->engine.output_stage(1).factor(), 8u);
  const auto part = [&](std::size_t from, std::size_t to) {
    return std::span<const float>(left).subspan(from, to - from);
  };
  EXPECT_LE(dsp_test::max_step(part(9590, 9600 + 480)), 1.2 * dsp_test::max_step(part(4800, 9600)));
  const double level = dsp_test::rms(part(4800, 9600));
  EXPECT_NEAR(dsp_test::rms(part(9600 + 480, 14400)), level, 0.1 * level);
}

// A muted layer is silent: a note played on it after "Layer Mute" went on is not heard,
// however soon after, while the other layer plays on. Key 59 plays layer 2 alone, key 60
// layer 1 alone (split at 60).
TEST(EngineOutput, MutedLayerPlaysNothing) {
  dsp_test::FlushToZero ftz;
  struct Case {
    const char* what;
    std::size_t layer;
    std::size_t rest;  // frames rendered between the mute and the note (0: same block)
    bool fresh;        // muted before the first block, as a preset or a saved state is loaded
  };
  const Case cases[] = {
      {"layer 1, fresh", 0, 0, true},        {"layer 2, fresh", 1, 0, true},
      {"layer 1, same block", 0, 0, false}, {"layer 2, same block", 1, 0, false},
      {"layer 1, 5 ms later", 0, 240, false}, {"layer 2, 5 ms later", 1, 240, false},
      {"layer 1, 200 ms later", 0, 9600, false},
  };
  for (const Case& c : cases) {
    auto e = make();
    e->set_param(setup_row(LayerSetup::Layer2), 1.0f);
    e->set_param(setup_row(LayerSetup::Split), 1.0f);  // split at 60
    e->set_param(setup_row(LayerSetup::SplitPoint), 60.0f);
    const auto mute = static_cast<std::uint32_t>(params::clap_id_of(c.layer, id::LAYER_MUTE));
    if (!c.fresh) render(*e, 960);
    e->set_param(mute, 1.0f);
    render(*e, c.rest);
    e->note(NoteEvent::note_on(0, c.layer == 0 ? 60 : 59, 1.0f));
    std::vector<float> left, right;
    render(*e, 4800, 256, &left, &right);
    EXPECT_LT(dsp_test::peak(left), 1e-6) << c.what;  // below -120 dBFS
    EXPECT_LT(dsp_test::peak(right), 1e-6) << c.what;
    // The other layer is not muted.
    e->note(NoteEvent::note_on(0, c.layer == 0 ? 59 : 60, 1.0f));
    left.clear();
    render(*e, 2400, 256, &left);
    EXPECT_GT(dsp_test::peak(left), 0.05) << c.what;
  }
}

// One layer struck after both have rested long enough for their output stages to put out
// zeros: it is heard in both channels through the other layer's silence, and through its
// own high-pass, which at its highest cutoff takes away most of the note. Key 59 plays
// layer 2 alone, key 60 layer 1 alone (split at 60).
TEST(EngineOutput, LayerStruckAfterBothRestedIsHeardThroughItsHighPass) {
  dsp_test::FlushToZero ftz;
  for (const std::uint8_t key : {59, 60}) {
    double rms[2] = {};
    for (const float cutoff : {20.0f, 18000.0f}) {
      auto e = make();
      e->set_param(setup_row(LayerSetup::Layer2), 1.0f);
      e->set_param(setup_row(LayerSetup::Split), 1.0f);  // split at 60
      e->set_param(setup_row(LayerSetup::SplitPoint), 60.0f);
      e->set_param(static_cast<std::uint32_t>(params::clap_id_of(key < 60 ? 1 : 0, id::HPF_CUTOFF)), cutoff);
      std::vector<float> left, right;
      render(*e, 2048, 256, &left, &right);
      EXPECT_EQ(dsp_test::peak(left), 0.0) << int(key);
      e->note(NoteEvent::note_on(0, key, 1.0f));
      left.clear();
      right.clear();
      render(*e, 2400, 61, &left, &right);
      if (cutoff == 20.0f) {
        EXPECT_GT(dsp_test::peak(left), 0.05) << int(key);
        EXPECT_GT(dsp_test::peak(right), 0.05) << int(key);
      }
      rms[cutoff == 20.0f ? 0 : 1] = dsp_test::rms(left);
    }
    EXPECT_LT(rms[1], 0.3 * rms[0]) << int(key);
  }
}

// A steady sine on a layer (layer 1 unless told): open filter, no vibrato, full sustain,
// no osc 2.
void plain_sine(Qel7tEngine& e, std::uint32_t layer = 0) {
  for (auto [row, v] : {std::pair{0u, 0.0f}, {11u, 0.0f}, {19u, 16000.0f}, {20u, 0.0f}, {34u, 1.0f}, {60u, 0.0f}})
    e.set_param(qel7t::LAYER_ROWS * layer + row, v);
}

// Frames from .. to - 1 of x.
std::span<const float> part(const std::vector<float>& x, std::size_t from, std::size_t to) {
  return std::span<const float>(x).subspan(from, to - from);
}

// The largest frame of a steady note over 110 frames from 7200: a switch there falls on
// a crest, where a step in gain is steepest.
std::size_t crest(const std::vector<float>& steady) {
  std::size_t at = 7200;
  for (std::size_t i = at; i < at + 110; ++i)
    if (std::fabs(steady[i]) > std::fabs(steady[at])) at = i;
  return at;
}

// "Layer Mute" switched on a held note ramps the layer out, and switched off ramps it
// back in, over about 10 ms: no click, and a muted layer ends in silence.
TEST(EngineOutput, MuteOnAHeldNoteRampsWithoutAClick) {
  dsp_test::FlushToZero ftz;
  const auto mute = static_cast<std::uint32_t>(params::clap_id_of(0, id::LAYER_MUTE));
  const std::size_t len = 7200 + 14400;
  const auto play = [&](float from, std::optional<std::pair<std::size_t, float>> toggle) {
    auto e = make();
    plain_sine(*e);
    e->set_param(mute, from);
    e->note(NoteEvent::note_on(0, 69, 0.8f));
    std::vector<float> left;
    const std::size_t at = toggle ? toggle->first : len;
    render(*e, at, 256, &left);  // a partial last block: the toggle falls inside a control block
    if (toggle) {
      e->set_param(mute, toggle->second);
      render(*e, len - at, 256, &left);
    }
    return left;
  };
  const std::vector<float> steady = play(0.0f, std::nullopt);
  const std::size_t at = crest(steady);
  const double level = dsp_test::rms(part(steady, at - 2400, at));
  const double step = dsp_test::max_step(part(steady, at - 4800, at));
  ASSERT_GT(level, 0.05);

  struct Case {
    const char* what;
    float from, to;
  };
  for (const Case c : {Case{"mute on", 0.0f, 1.0f}, Case{"mute off", 1.0f, 0.0f}}) {
    const std::vector<float> a = play(c.from, std::pair{at, c.to});
    const bool muting = c.to >= 0.5f;
    // Before the toggle: the note as it is, or nothing.
    EXPECT_NEAR(dsp_test::rms(part(a, at - 2400, at)), muting ? level : 0.0, 1e-3 * level) << c.what;
    // 5 to 10 ms after it, a ramp is half way; a cut would be 0 or all of the note.
    const double ramp = dsp_test::rms(part(a, at + 240, at + 480)) / level;
    EXPECT_GT(ramp, 0.25) << c.what;
    EXPECT_LT(ramp, 0.8) << c.what;
    EXPECT_LE(dsp_test::max_step(part(a, at - 480, at + 960)), 1.5 * step) << c.what;
    if (muting) {
      EXPECT_LT(dsp_test::peak(part(a, at + 9600, len)), 1e-6) << c.what;  // below -120 dBFS
    } else {
      EXPECT_NEAR(dsp_test::rms(part(a, at + 4800, at + 9600)), level, 0.02 * level) << c.what;
    }
  }
}

// "Layer 2" switched off under a held note of layer 2 alone (split at 60, key 59) and on
// again glides back without a click: no step beyond the note's own, nothing above 5 kHz,
// and the note back at its level. On again 2.5 ms into the fade, it glides back from where
// the fade stood, with no restart; on again after the fade has ended, the voices it kept
// glide in from silence instead of starting at full level. Switched off for good, the
// layer fades to exact silence and stops rendering.
TEST(EngineOutput, LayerTwoSwitchedBackOnDuringOrAfterItsFadeGlidesBack) {
  dsp_test::FlushToZero ftz;
  const std::uint32_t layer2 = setup_row(LayerSetup::Layer2);
  const std::size_t len = 7200 + 14400 + 14400;
  // The held note, rendered up to frame `to` (a partial last block: each switch falls
  // inside a control block), mixed in the ladder's ticks or the plain way.
  const auto play = [&](std::size_t to, std::vector<float>& left, output::OutputPath path) {
    auto e = make();
    e->engine.fastest_path = path;
    plain_sine(*e, 1);
    e->set_param(layer2, 1.0f);
    e->set_param(setup_row(LayerSetup::Split), 1.0f);
    e->set_param(setup_row(LayerSetup::SplitPoint), 60.0f);
    e->note(NoteEvent::note_on(0, 59, 0.8f));
    render(*e, to, 256, &left);
    return e;
  };
  std::vector<float> steady;
  play(len, steady, output::OutputPath::fastest());
  const std::size_t at = crest(steady);
  const double level = dsp_test::rms(part(steady, at - 2400, at));
  const double step = dsp_test::max_step(part(steady, at - 4800, at));
  ASSERT_GT(level, 0.05);

  struct Case {
    const char* what;
    std::size_t back;  // frames from off to on
    bool faded;        // the fade has ended by then
  };
  for (const Case c : {Case{"during its fade", 120, false}, Case{"after its fade", 14400, true}}) {
    for (const bool plain : {false, true}) {
      const std::string what = std::string(c.what) + (plain ? ", plain way" : "");
      std::vector<float> a;
      const auto e = play(at, a, plain ? output::OutputPath{} : output::OutputPath::fastest());
      const std::size_t on = at + c.back;
      e->set_param(layer2, 0.0f);
      render(*e, c.back, 256, &a);
      EXPECT_EQ(e->engine.layer2_fading(), !c.faded) << what;
      e->set_param(layer2, 1.0f);
      render(*e, len - on, 256, &a);
      EXPECT_FALSE(e->engine.layer2_fading()) << what;

      EXPECT_LE(dsp_test::max_step(part(a, at - 480, on + 960)), 1.5 * step) << what;
      EXPECT_LT(dsp_test::treble_dbfs(a, at, on + 2400, FS), -60.0) << what;
      if (c.faded) {
        EXPECT_EQ(dsp_test::peak(part(a, on - 2400, on)), 0.0) << what;
        // 5 to 10 ms after it, a glide from silence is half way; a cut would be all of the note.
        const double ramp = dsp_test::rms(part(a, on + 240, on + 480)) / level;
        EXPECT_GT(ramp, 0.25) << what;
        EXPECT_LT(ramp, 0.8) << what;
      } else {
        EXPECT_LT(dsp_test::rms(part(a, at + 60, on)), 0.95 * dsp_test::rms(part(steady, at + 60, on))) << what;
      }
      EXPECT_NEAR(dsp_test::rms(part(a, on + 4800, on + 9600)), level, 0.02 * level) << what;

      e->set_param(layer2, 0.0f);
      std::vector<float> tail;
      render(*e, 14400, 256, &tail);
      EXPECT_FALSE(e->engine.layer2_fading()) << what;
      EXPECT_EQ(dsp_test::peak(part(tail, 9600, tail.size())), 0.0) << what;
    }
  }
}

// The layer gains glide onto their targets exactly, also near 1 where the last steps of
// a float glide stall a little short: once landed, the layer sounds bit for bit as a twin
// that had the value all along. Host blocks of 33 frames cut control blocks of 32 and 1,
// so the gains also land on blocks of both lengths.
TEST(EngineOutput, LayerGainGlideLandsExactlyOnItsTarget) {
  dsp_test::FlushToZero ftz;
  struct Case {
    const char* what;
    params::ParamId param;
    float from, to;
  };
  const Case cases[] = {
      {"level up to 1", id::LAYER_LEVEL, 0.5f, 1.0f},
      {"level down", id::LAYER_LEVEL, 1.0f, 0.3f},
      {"pan hard left", id::LAYER_PAN, 0.0f, -1.0f},
      {"pan back to the centre", id::LAYER_PAN, 1.0f, 0.0f},
  };
  const std::size_t at = 960, landed = at + 9600, len = landed + 480;
  for (const std::size_t block : {256, 33})
    for (const Case& c : cases) {
      const auto row = static_cast<std::uint32_t>(params::clap_id_of(0, c.param));
      const auto play = [&](float first, std::vector<float>& left) {
        auto e = make();
        plain_sine(*e);
        e->set_param(row, first);
        e->note(NoteEvent::note_on(0, 69, 0.8f));
        render(*e, at, block, &left);
        e->set_param(row, c.to);
        render(*e, len - at, block, &left);
        EXPECT_EQ(e->engine.gain(0).left, e->engine.gain(0).target_left) << c.what;
        EXPECT_EQ(e->engine.gain(0).right, e->engine.gain(0).target_right) << c.what;
      };
      std::vector<float> moved, fixed;
      play(c.from, moved);
      play(c.to, fixed);
      EXPECT_NE(moved[at + 240], fixed[at + 240]) << c.what;
      for (std::size_t i = landed; i < len; ++i)
        ASSERT_EQ(moved[i], fixed[i]) << c.what << ", blocks of " << block << ", at " << i;
    }
}

// A layer's level or pan changed while it rests is taken at once: its next note is heard
// at the new gains from its first block, not through the gains of the note before.
TEST(EngineOutput, GainsChangedWhileALayerRestsHoldForItsNextNote) {
  dsp_test::FlushToZero ftz;
  struct Case {
    const char* what;
    params::ParamId param;
    float to;
    double left, right;  // the second note's level against a twin that kept the defaults
  };
  const Case cases[] = {
      {"level down", id::LAYER_LEVEL, 0.3f, 0.3, 0.3},
      {"pan hard left", id::LAYER_PAN, -1.0f, std::numbers::sqrt2, 0.0},
  };
  for (const Case& c : cases) {
    std::vector<float> left[2], right[2];
    for (int moved = 0; moved < 2; ++moved) {
      auto e = make();
      plain_sine(*e);
      e->note(NoteEvent::note_on(0, 69, 0.8f));
      render(*e, 4800);
      e->note(NoteEvent::note_off(0, 69, 0.0f));
      render(*e, 48000);
      ASSERT_EQ(alive(e->engine.synth(0)), 0u) << c.what;
      if (moved) e->set_param(static_cast<std::uint32_t>(params::clap_id_of(0, c.param)), c.to);
      render(*e, 512);
      e->note(NoteEvent::note_on(0, 69, 0.8f));
      render(*e, 2400, 256, &left[moved], &right[moved]);
    }
    const auto first = [](const std::vector<float>& x) { return std::span<const float>(x).first(480); };
    const double l0 = dsp_test::rms(first(left[0])), r0 = dsp_test::rms(first(right[0]));
    ASSERT_GT(l0, 0.05) << c.what;
    EXPECT_NEAR(dsp_test::rms(first(left[1])) / l0, c.left, 0.01) << c.what;
    EXPECT_NEAR(dsp_test::rms(first(right[1])) / r0, c.right, 0.01) << c.what;
  }
}

TEST(EngineOutput, QualityChangesTheFactors) {
  EXPECT_EQ(engine::layer_factor(engine::default_values()), 2u);
  auto v = engine::default_values();
  v[id::CROSS_MOD_TYPE.index()] = 2.0f;
  EXPECT_EQ(engine::layer_factor(v), 4u);
  v[id::QUALITY.index()] = 1.0f;
  EXPECT_EQ(engine::layer_factor(v), 8u);
}

// The factor as the stepped values round (half away from zero, NaN as 0), at and around
// every rounding edge and at the specials.
TEST(EngineOutput, FactorOfValuesAsTheyRound) {
  const float inf = std::numeric_limits<float>::infinity();
  const float values[] = {0.0f,       -0.0f, std::nextafter(0.5f, 0.0f), 0.5f,  -0.5f, std::nextafter(-0.5f, 0.0f),
                          1.0f,       std::nextafter(1.5f, 0.0f),        1.5f,  2.0f,  std::nextafter(2.5f, 0.0f),
                          2.5f,       -2.0f, 3.0f,                       1e30f, inf,   -inf,
                          std::nanf("")};
  auto rounded = [](float x) { return quillframe_core::round_to<std::int64_t>(x); };
  for (const float quality : values) {
    for (const float cross_mod : values) {
      auto v = engine::default_values();
      v[id::QUALITY.index()] = quality;
      v[id::CROSS_MOD_TYPE.index()] = cross_mod;
      const std::uint64_t want = rounded(quality) != 0 ? 8 : (rounded(cross_mod) == 2 ? 4 : 2);
      EXPECT_EQ(engine::layer_factor(v), want) << quality << " " << cross_mod;
    }
  }
}

}  // namespace
