// The engine heard through the CLAP ABI: pitch, layer routing, pedal, matrix,
// arpeggiator timing, gain changes, hard sync, and a soak over rates, block sizes and
// automation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <functional>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "dsp_test/signal.h"
#include "dsp_test/spectrum.h"
#include "clap-test-host/events.h"
#include "clap-test-host/module.h"
#include "clap-test-host/plugin.h"
#include "qel7t/rows.h"

namespace {

using clap_test_host::Host;
using clap_test_host::InputEvents;
using clap_test_host::Module;
using clap_test_host::OutputEvents;
using clap_test_host::Plugin;

constexpr const char* ID = "labs.tarsen.qel7t";
constexpr double FS = 48000.0;

// Rows of the layer setup, the arpeggiators and the matrix the tests set.
constexpr std::uint32_t LAYER2_ON = qel7t::setup_row(qel7t::LayerSetup::Layer2);
constexpr std::uint32_t SPLIT_ON = qel7t::setup_row(qel7t::LayerSetup::Split);
constexpr std::uint32_t SPLIT_KEY = qel7t::setup_row(qel7t::LayerSetup::SplitPoint);
constexpr std::uint32_t ARP1_ON = qel7t::arp_row(0, qel7t::ArpField::On);
constexpr std::uint32_t ARP1_RATE = qel7t::arp_row(0, qel7t::ArpField::Rate);
constexpr std::uint32_t ARP1_GATE = qel7t::arp_row(0, qel7t::ArpField::Gate);
constexpr std::uint32_t ARP2_ON = qel7t::arp_row(1, qel7t::ArpField::On);
constexpr std::uint32_t SLOT1_ON = qel7t::matrix_row(0, 0, qel7t::SlotField::On);

struct Audio {
  std::vector<float> left;
  std::vector<float> right;
  std::size_t allocations = 0;
};

// One instance, activated; `play` renders a timeline of events in host blocks.
class Engine : public ::testing::Test {
 protected:
  void start(double fs = FS) { start(plugin, fs); }
  // Another instance of the module, for tests that compare or restart instances.
  void start(Plugin& p, double fs = FS) {
    ASSERT_TRUE(module.loaded()) << module.error();
    ASSERT_TRUE(p.created());
    ASSERT_TRUE(p.init());
    ASSERT_TRUE(p.activate(fs, 4096));
    ASSERT_TRUE(p.start_processing());
  }

  // Renders `frames` frames in blocks of `block`; `events` holds absolute frame times.
  struct Timed {
    std::uint64_t at;
    std::function<void(InputEvents&, std::uint32_t)> add;
  };
  Audio play(std::uint64_t frames, std::vector<Timed> events = {}, std::uint32_t block = 256,
             const clap_event_transport* transport = nullptr) {
    return play_on(plugin, frames, std::move(events), block, transport);
  }
  Audio play_on(Plugin& p, std::uint64_t frames, std::vector<Timed> events, std::uint32_t block = 256,
                const clap_event_transport* transport = nullptr) {
    std::stable_sort(events.begin(), events.end(), [](const Timed& a, const Timed& b) { return a.at < b.at; });
    Audio a;
    std::size_t next = 0;
    for (std::uint64_t done = 0; done < frames;) {
      const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(block, frames - done));
      InputEvents in;
      OutputEvents out;
      out.reserve(1024);
      while (next < events.size() && events[next].at < done + n) {
        events[next].add(in, static_cast<std::uint32_t>(events[next].at - done));
        ++next;
      }
      const auto b = p.process(n, in, out, transport);
      EXPECT_EQ(b.status, CLAP_PROCESS_CONTINUE);
      a.allocations += b.allocations;
      a.left.insert(a.left.end(), b.out[0].begin(), b.out[0].end());
      a.right.insert(a.right.end(), b.out[1].begin(), b.out[1].end());
      done += n;
    }
    return a;
  }

  static Timed on(std::uint64_t at, int key, double velocity = 0.8) {
    return {at, [=](InputEvents& in, std::uint32_t t) { in.note_on(t, key, velocity); }};
  }
  static Timed off(std::uint64_t at, int key) {
    return {at, [=](InputEvents& in, std::uint32_t t) { in.note_off(t, key); }};
  }
  static Timed param(std::uint64_t at, std::uint32_t row, double value) {
    return {at, [=](InputEvents& in, std::uint32_t t) { in.param_value(t, row, value); }};
  }
  static Timed midi(std::uint64_t at, std::uint8_t s, std::uint8_t d1, std::uint8_t d2) {
    return {at, [=](InputEvents& in, std::uint32_t t) { in.midi(t, s, d1, d2); }};
  }

  Module module{QEL7T_MODULE_PATH};
  Host host;
  Plugin plugin{module, host, ID};
};

float peak(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  float p = 0.0f;
  for (std::size_t i = from; i < std::min(to, x.size()); ++i) p = std::max(p, std::fabs(x[i]));
  return p;
}

// Largest change between neighbouring samples: a click stands far above the note's own.
float max_step(const std::vector<float>& x, std::size_t from, std::size_t to) {
  float m = 0.0f;
  for (std::size_t i = from + 1; i < std::min(to, x.size()); ++i) m = std::max(m, std::fabs(x[i] - x[i - 1]));
  return m;
}

// First frame from which every sample of both channels is exactly 0.
std::size_t silent_from(const Audio& a) {
  std::size_t i = a.left.size();
  while (i > 0 && a.left[i - 1] == 0.0f && a.right[i - 1] == 0.0f) --i;
  return i;
}

TEST_F(Engine, DefaultPatchPlaysInTuneAndDecaysToSilence) {
  start();
  const auto len = static_cast<std::uint64_t>(FS);
  const Audio a = play(len + static_cast<std::uint64_t>(2 * FS), {on(0, 69), off(len, 69)});
  // Mean frequency from upward zero crossings over 1 s: five whole vibrato cycles.
  std::vector<double> crossings;
  for (std::size_t i = 1; i < len; ++i) {
    const double x0 = a.left[i - 1], x1 = a.left[i];
    if (x0 < 0.0 && x1 >= 0.0) crossings.push_back(static_cast<double>(i - 1) + x0 / (x0 - x1));
  }
  ASSERT_GT(crossings.size(), 400u);
  const double f = static_cast<double>(crossings.size() - 1) / (crossings.back() - crossings.front()) * FS;
  EXPECT_NEAR(1200.0 * std::log2(f / 440.0), 0.0, 0.5) << f;
  EXPECT_LE(silent_from(a), len + static_cast<std::uint64_t>(1.5 * FS));
  EXPECT_EQ(a.allocations, 0u);
}

TEST_F(Engine, LayerSwitchSplitMuteAndPan) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint32_t, double>> rows;
    bool key60, key59;
  };
  const std::vector<Case> cases = {
      {"layer 1 muted", {{LAYER2_ON, 1}, {SPLIT_ON, 1}, {SPLIT_KEY, 60}, {39, 1}}, false, true},
      {"layer 2 muted", {{LAYER2_ON, 1}, {SPLIT_ON, 1}, {SPLIT_KEY, 60}, {114, 1}}, true, false},
      {"split off", {{LAYER2_ON, 1}, {SPLIT_ON, 0}, {SPLIT_KEY, 60}}, true, true},
      {"layer 2 off, layer 1 muted", {{LAYER2_ON, 0}, {SPLIT_ON, 1}, {SPLIT_KEY, 60}, {39, 1}}, false, false},
  };
  for (const auto& c : cases) {
    for (int key : {60, 59}) {
      Plugin p{module, host, ID};
      ASSERT_NO_FATAL_FAILURE(start(p));
      InputEvents in;
      OutputEvents out;
      for (auto [row, v] : c.rows) in.param_value(0, row, v);
      for (int i = 0; i < 60; ++i) {  // layer gains settle
        (void)p.process(256, in, out);
        in.clear();
      }
      in.note_on(0, key, 0.8);
      float level = 0.0f;
      for (int i = 0; i < 40; ++i) {
        const auto b = p.process(256, in, out);
        in.clear();
        level = std::max({level, peak(b.out[0]), peak(b.out[1])});
      }
      const bool sounds = key == 60 ? c.key60 : c.key59;
      if (sounds) EXPECT_GT(level, 0.01f) << c.what << " key " << key;
      else EXPECT_EQ(level, 0.0f) << c.what << " key " << key;
    }
  }
}

// Layer 2 alone (split at 60, key 59) is switched off mid-note and muted, then switched
// on again once it has faded out: its output stage starts clean, so nothing of the old
// note's tail comes back.
TEST_F(Engine, LayerTwoComesBackWithoutAStaleTail) {
  start();
  const std::uint64_t off_at = 24000, on_at = off_at + 12000;
  const Audio a = play(on_at + 12000, {param(0, LAYER2_ON, 1), param(0, SPLIT_ON, 1), param(0, SPLIT_KEY, 60), on(0, 59),
                                       param(off_at, LAYER2_ON, 0), param(off_at, 114, 1), param(on_at, LAYER2_ON, 1)});
  EXPECT_GT(peak(a.left, 0, off_at), 0.01f);
  EXPECT_EQ(peak(a.left, on_at - 2400), 0.0f);
  EXPECT_EQ(peak(a.right, on_at - 2400), 0.0f);
}

// Switching layer 2 off releases the note its arpeggiator is sounding: when the layer
// comes back, that note dies away instead of hanging (the key is still down, but the
// arpeggiator forgot it).
TEST_F(Engine, LayerTwoOffReleasesItsArpeggiatorNote) {
  start();
  const std::uint64_t off_at = 1000, on_at = 2000;
  const Audio a = play(on_at + static_cast<std::uint64_t>(2 * FS),
                       {param(0, LAYER2_ON, 1), param(0, SPLIT_ON, 1), param(0, SPLIT_KEY, 60), param(0, ARP2_ON, 1), on(0, 59),
                        param(off_at, LAYER2_ON, 0), param(on_at, LAYER2_ON, 1)});
  EXPECT_GT(peak(a.left, 0, off_at), 0.01f);
  EXPECT_GT(peak(a.left, on_at, on_at + 480), 0.0f);  // the released note's tail
  EXPECT_LE(silent_from(a), on_at + static_cast<std::uint64_t>(1.5 * FS));
}

// "Layer Mute" mid-note glides the layer out over about 10 ms: no click, not cut at
// once, and exact silence once the gain has landed on 0.
TEST_F(Engine, LayerMuteRampsOutWithoutAClick) {
  start();
  const std::uint64_t at = 24000;
  const Audio a = play(at + 24000, {on(0, 69), param(at, 39, 1)});
  const float before = peak(a.left, at - 4800, at);
  EXPECT_LE(max_step(a.left, at - 480, at + 960), 1.2f * max_step(a.left, at - 4800, at));
  EXPECT_GT(peak(a.left, at + 240, at + 360), 0.35f * before);  // 5 ms later: gain above e^-0.75
  EXPECT_LT(peak(a.left, at + 1440, at + 1920), 0.1f * before);  // 30 ms later: below e^-3
  EXPECT_LE(silent_from(a), at + 14400);
}

TEST_F(Engine, HardLeftPanLeavesTheRightChannelSilent) {
  start();
  const Audio a = play(static_cast<std::uint64_t>(0.7 * FS), {param(0, 40, -1.0), on(14400, 60)});
  EXPECT_GT(peak(a.left), 0.01f);
  EXPECT_EQ(peak(a.right, 14400), 0.0f);
}

TEST_F(Engine, SustainPedalHoldsUntilReleased) {
  start();
  const auto s = static_cast<std::uint64_t>(FS);
  const Audio a = play(5 * s, {midi(0, 0xB0, 64, 127), on(0, 60), off(s / 10, 60), midi(2 * s + s / 10, 0xB0, 64, 0)});
  EXPECT_GT(peak(a.left, 2 * s, 2 * s + s / 10), 0.01f);  // 2 s after its release
  EXPECT_LE(silent_from(a), 2 * s + s / 10 + s + s / 2);
}

// Struck again under the pedal, the held instance goes into its release then: once it
// has died away, the output is that of a twin whose first note was released just
// before the second (which then takes the same voice at the same time).
TEST_F(Engine, KeyStruckAgainUnderThePedalReleasesItsHeldInstance) {
  start();
  Plugin twin{module, host, ID};
  ASSERT_NO_FATAL_FAILURE(start(twin));
  const auto s = static_cast<std::uint64_t>(FS);
  const Audio again = play(3 * s, {midi(0, 0xB0, 64, 127), on(0, 60), off(s / 10, 60), on(s, 60)});
  const Audio released = play_on(twin, 3 * s, {on(0, 60), off(s - s / 10, 60), on(s, 60)});
  ASSERT_GT(peak(released.left, 2 * s + s / 2), 0.01f);
  for (std::size_t i = 2 * s + s / 2; i < 3 * s; ++i) {
    ASSERT_EQ(again.left[i], released.left[i]) << i;
    ASSERT_EQ(again.right[i], released.right[i]) << i;
  }
}

TEST_F(Engine, AmpRouteOffSilencesAndAmpGateRestores) {
  start();
  const auto s = static_cast<std::uint64_t>(FS);
  const Audio muted = play(s / 2, {param(0, SLOT1_ON, 0), on(0, 60)});
  EXPECT_EQ(peak(muted.left), 0.0f);
  EXPECT_EQ(peak(muted.right), 0.0f);
  const Audio gated = play(s / 2, {param(0, 37, 1)});
  EXPECT_GT(peak(gated.left), 0.01f);
}

// Product rows of the gain and sync tests (stepped rows carry their label index).
constexpr std::uint32_t OSC1_WAVE = 0, OSC1_LEVEL = 4, OSC2_WAVE = 7, OSC2_OCTAVE = 10, OSC2_LEVEL = 11,
                        SUB_LEVEL = 14, CROSS_MOD = 15, NOISE_LEVEL = 17, CUTOFF = 19, RESONANCE = 20,
                        ENV2_SUSTAIN = 34, VIBRATO_DEPTH = 60, VOLUME = 152, QUALITY = 155;

// Root mean square of x over [from, to).
double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += double(x[i]) * double(x[i]);
  return std::sqrt(sum / double(to - from));
}

// A steady note, open filter, no vibrato, full sustain: what changes is the gain alone.
std::vector<std::pair<std::uint32_t, double>> plain_note() {
  return {{CUTOFF, 16000.0}, {RESONANCE, 0.0}, {VIBRATO_DEPTH, 0.0}, {ENV2_SUSTAIN, 1.0}};
}

// The frame of [from, to) where x is largest: a change put on a crest of a note is
// where a step in gain is steepest.
std::uint64_t crest(const std::vector<float>& x, std::uint64_t from, std::uint64_t to) {
  std::uint64_t at = from;
  for (std::uint64_t i = from; i < to; ++i)
    if (std::fabs(x[i]) > std::fabs(x[at])) at = i;
  return at;
}

// No click around a change at frame `at`: no sample step beyond 1.5 times the note's own
// before it, and nothing above 5 kHz at -60 dBFS or more, after it as before it.
void expect_no_click(const std::vector<float>& x, std::uint64_t at, const std::string& what) {
  EXPECT_LE(max_step(x, at - 480, at + 960), 1.5f * max_step(x, at - 4800, at - 480)) << what;
  EXPECT_LT(dsp_test::treble_dbfs(x, at - 2400, at, FS), -60.0) << what << ", steady";
  EXPECT_LT(dsp_test::treble_dbfs(x, at, at + 2400, FS), -60.0) << what;
}

// A host jump of a gain on a held note glides over about 10 ms, as "Layer Level" does:
// on a sine no sample step beyond the note's own and nothing above 5 kHz; on the sub's
// square and on noise, a level that does not drop at once.
TEST_F(Engine, GainJumpsGlideWithoutAClick) {
  struct Case {
    const char* what;
    std::uint32_t row;
    double from, to;
    std::vector<std::pair<std::uint32_t, double>> patch;
    bool sine;
  };
  const std::vector<Case> cases = {
      {"Volume", VOLUME, 0.7, 0.1, {{OSC1_WAVE, 0}, {OSC2_LEVEL, 0}}, true},
      {"Osc 1 Level", OSC1_LEVEL, 0.8, 0.0, {{OSC1_WAVE, 0}, {OSC2_LEVEL, 0}}, true},
      {"Osc 2 Level", OSC2_LEVEL, 0.6, 0.0, {{OSC2_WAVE, 0}, {OSC2_OCTAVE, 4}, {OSC1_LEVEL, 0}}, true},
      {"Sub Level", SUB_LEVEL, 0.6, 0.0, {{OSC1_LEVEL, 0}, {OSC2_LEVEL, 0}}, false},
      {"Noise Level", NOISE_LEVEL, 0.5, 0.0, {{OSC1_LEVEL, 0}, {OSC2_LEVEL, 0}}, false},
  };
  for (const auto& c : cases) {
    const auto render = [&](std::optional<std::uint64_t> jump) {
      Plugin p{module, host, ID};
      start(p);
      std::vector<Timed> events = {param(0, c.row, c.from), on(0, 69)};
      if (jump) events.push_back(param(*jump, c.row, c.to));
      for (auto [row, v] : plain_note()) events.push_back(param(0, row, v));
      for (auto [row, v] : c.patch) events.push_back(param(0, row, v));
      return play_on(p, 24210 + 4800, events);
    };
    // The jump falls on a crest of the note, inside a host block and a control block.
    const std::uint64_t at = crest(render(std::nullopt).left, 24100, 24210);
    const Audio a = render(at);
    const double before = rms(a.left, at - 240, at);
    ASSERT_GT(before, 0.02) << c.what;
    // 5 to 10 ms after the jump a glide from 0.8 is still above 0.3 of its old value;
    // after a step it is 0.
    EXPECT_GT(rms(a.left, at + 240, at + 480), 0.25 * before) << c.what;
    EXPECT_LT(rms(a.left, at + 240, at + 480), 0.8 * before) << c.what;
    EXPECT_NEAR(rms(a.left, at + 4560, at + 4800) / before, c.to / c.from, 0.02) << c.what;
    if (c.sine) expect_no_click(a.left, at, c.what);
  }
}

// "Layer 2" switched off under a held note of layer 2 alone (split at 60, key 59) fades
// the layer out over about 10 ms, as its gains glide, then stops it: no step beyond the
// note's own, nothing above 5 kHz, and exact silence once it has faded.
TEST_F(Engine, LayerTwoSwitchedOffFadesOutWithoutAClick) {
  constexpr std::uint32_t LAYER2 = qel7t::LAYER_ROWS;  // layer 2's rows follow layer 1's
  const auto render = [&](std::optional<std::uint64_t> off_at) {
    Plugin p{module, host, ID};
    start(p);
    std::vector<Timed> events = {param(0, LAYER2_ON, 1), param(0, SPLIT_ON, 1), param(0, SPLIT_KEY, 60), on(0, 59),
                                 param(0, LAYER2 + OSC1_WAVE, 0), param(0, LAYER2 + OSC2_LEVEL, 0)};
    for (auto [row, v] : plain_note()) events.push_back(param(0, LAYER2 + row, v));
    if (off_at) events.push_back(param(*off_at, LAYER2_ON, 0));
    return play_on(p, 24210 + 14400, events);
  };
  // The switch falls on a crest, inside a host block and a control block.
  const std::uint64_t at = crest(render(std::nullopt).left, 24100, 24210);
  const Audio a = render(at);
  const double before = rms(a.left, at - 240, at);
  ASSERT_GT(before, 0.02);
  EXPECT_GT(rms(a.left, at + 240, at + 480), 0.25 * before);
  EXPECT_LT(rms(a.left, at + 240, at + 480), 0.8 * before);
  expect_no_click(a.left, at, "layer 2 off");
  EXPECT_LE(silent_from(a), at + 9600);
}

// "Limiter" and "Chorus" switched under a held saw through a 300 Hz cutoff: each effect
// reads its input from a delay line that starts empty, so its output fades in only once
// the line holds the note. Switched on, off, and on again quickly within the fade, there
// is no step beyond the note's own and nothing above 5 kHz, from the first switch to
// 50 ms after the last; once faded in, the limiter is the note 2 ms late, bit for bit,
// and the chorus is heard.
TEST_F(Engine, EffectsSwitchedUnderAHeldNoteFadeWithoutAClick) {
  constexpr std::uint32_t LIMITER = 154, CHORUS = 156;
  struct Case {
    const char* what;
    std::uint32_t row;
    std::vector<std::pair<std::uint64_t, double>> switches;  // frames after the first crest, value
  };
  const std::vector<Case> cases = {
      {"limiter on", LIMITER, {{0, 1}}},
      {"limiter off", LIMITER, {{0, 0}}},
      {"limiter on, off within its fill", LIMITER, {{0, 1}, {48, 0}}},
      {"limiter on, off, on within the fade", LIMITER, {{0, 1}, {240, 0}, {480, 1}}},
      {"chorus on", CHORUS, {{0, 1}}},
      {"chorus off", CHORUS, {{0, 0}}},
      {"chorus on, off within its fill", CHORUS, {{0, 1}, {96, 0}}},
      {"chorus on, off, on within the fade", CHORUS, {{0, 1}, {480, 0}, {960, 1}}},
  };
  const std::uint64_t len = 24210 + 14400;
  for (const auto& c : cases) {
    // Switched off is on from the start.
    const bool starts_on = c.switches.front().second == 0;
    // Events at the switches' frames cut the host blocks alike; `switched` false keeps
    // the effect as it starts.
    const auto render = [&](std::uint64_t at, bool switched) {
      Plugin p{module, host, ID};
      start(p);
      std::vector<Timed> events = {param(0, CUTOFF, 300), param(0, ENV2_SUSTAIN, 1), param(0, VIBRATO_DEPTH, 0),
                                   param(0, c.row, starts_on), on(0, 48)};
      for (auto [after, v] : c.switches) events.push_back(param(at + after, c.row, switched ? v : starts_on));
      return play_on(p, len, events);
    };
    // The first switch falls on a crest, inside a host block and a control block.
    const std::uint64_t at = crest(render(len, false).left, 24100, 24210);
    const Audio still = render(at, false);
    const Audio a = render(at, true);
    const std::uint64_t last = at + c.switches.back().first;
    for (const auto* x : {&a.left, &a.right}) {
      EXPECT_LE(max_step(*x, at - 480, last + 2400), 1.5f * max_step(*x, at - 4800, at - 480)) << c.what;
      EXPECT_LT(dsp_test::treble_dbfs(*x, at - 2400, at, FS), -60.0) << c.what << ", steady";
      EXPECT_LT(dsp_test::treble_dbfs(*x, at, last + 2400, FS), -60.0) << c.what;
    }
    if (c.switches.back().second == 0) continue;
    // Here `still` is the effect off throughout.
    const std::uint64_t landed = last + 14400 - 2400;
    if (c.row == LIMITER) {
      std::size_t unequal = 0;
      for (std::size_t i = landed; i < len; ++i) unequal += a.left[i] != still.left[i - 96];
      EXPECT_EQ(unequal, 0u) << c.what;
    } else {
      double diff = 0.0;
      for (std::size_t i = landed; i < len; ++i) diff = std::max(diff, double(std::fabs(a.left[i] - still.left[i])));
      EXPECT_GT(diff, 0.1 * double(peak(still.left, landed, len))) << c.what;
    }
  }
}

// Each effect brought in under a held dark note (a saw through a 300 Hz cutoff), switched
// on or its mix opened from 0 at 0.8 s: a delay line or a reverb line that starts empty
// would take the note as a step and give it out one line's time later, after the mix has
// faded in, and lines that already hold the note would come in with the mix's first steep
// steps. Over the 2.2 s after the change, nothing above 5 kHz passes -60 dBFS, or 6 dB
// over the same note with the effect as it ends from the start, and no step passes 1.5
// times the note's own, before the change or once the effect has settled. At each rate
// the host may run.
class EffectsComeIn : public Engine, public ::testing::WithParamInterface<double> {};

TEST_P(EffectsComeIn, WithoutATickOrAnEchoOfOne) {
  // Rows of the effects' switches and mixes.
  constexpr std::uint32_t LIMITER = 154, CHORUS = 156, CHORUS_MIX = 159, PHASER = 160, PHASER_MIX = 164, DELAY = 166,
                          DELAY_MIX = 169, REVERB = 172, REVERB_MIX = 176, DYNAMICS = 177;
  struct Case {
    const char* what;
    std::uint32_t on_row;  // switched on from the start; none when it is the row changed
    std::uint32_t row;
    double from, to;
  };
  constexpr std::uint32_t NONE = UINT32_MAX;
  const Case cases[] = {
      {"Limiter on", NONE, LIMITER, 0, 1},
      {"Chorus on", NONE, CHORUS, 0, 1},
      {"Phaser on", NONE, PHASER, 0, 1},
      {"Delay on", NONE, DELAY, 0, 1},
      {"Reverb on", NONE, REVERB, 0, 1},
      {"Dynamics on", NONE, DYNAMICS, 0, 1},
      {"Chorus Mix from 0", CHORUS, CHORUS_MIX, 0, 0.4},
      {"Phaser Mix from 0", PHASER, PHASER_MIX, 0, 0.5},
      {"Delay Mix from 0", DELAY, DELAY_MIX, 0, 0.25},
      {"Reverb Mix from 0", REVERB, REVERB_MIX, 0, 0.3},
  };
  const double fs = GetParam();
  const auto render = [&](const Case& c, std::optional<std::uint64_t> change, std::uint64_t len) {
    Plugin p{module, host, ID};
    start(p, fs);
    std::vector<Timed> events = {param(0, CUTOFF, 300), param(0, ENV2_SUSTAIN, 1), param(0, VIBRATO_DEPTH, 0),
                                 param(0, c.row, change ? c.from : c.to), on(0, 48)};
    if (c.on_row != NONE) events.push_back(param(0, c.on_row, 1));
    if (change) events.push_back(param(*change, c.row, c.to));
    return play_on(p, len, events);
  };
  const auto from = static_cast<std::uint64_t>(std::lround(0.8 * fs));
  const auto after = static_cast<std::uint64_t>(std::lround(2.2 * fs));
  const auto window = static_cast<std::uint64_t>(fs / 100.0);
  // The plain note, as every case's render holds it up to the change: the first case with
  // its change past the end.
  const Audio plain = render(cases[0], from + window, from + window);
  for (const Case& c : cases) {
    const std::string what = c.what + std::string(" at ") + std::to_string(int(fs)) + " Hz";
    // The change falls where the effect as it ends, on from the start, departs most from
    // the plain note within 10 ms after 0.8 s, so the mix's first steps meet the most of
    // what the effect adds.
    std::uint64_t at = from;
    {
      const Audio ended = render(c, std::nullopt, from + window);
      for (std::uint64_t i = from; i < from + window; ++i)
        if (std::fabs(ended.left[i] - plain.left[i]) > std::fabs(ended.left[at] - plain.left[at])) at = i;
    }
    const std::uint64_t len = at + after;
    const Audio a = render(c, at, len);
    std::optional<Audio> ended;  // the whole of it, rendered when needed
    for (int ch = 0; ch < 2; ++ch) {
      const auto& x = ch == 0 ? a.left : a.right;
      const std::string side = what + (ch == 0 ? ", left" : ", right");
      // The note's own step, before the change and over the last 0.3 s, the effect settled.
      const float own = std::max(max_step(x, at - std::size_t(0.2 * fs), at),
                                 max_step(x, len - std::size_t(0.3 * fs), len));
      EXPECT_LE(max_step(x, at, len), 1.5f * own) << side;
      const double treble = dsp_test::treble_dbfs(x, at, len, fs);
      if (treble <= -60.0) continue;
      if (!ended) ended = render(c, std::nullopt, len);
      EXPECT_LE(treble, dsp_test::treble_dbfs(ch == 0 ? ended->left : ended->right, at, len, fs) + 6.0) << side;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, EffectsComeIn, ::testing::Values(44100.0, 48000.0, 96000.0),
                         [](const auto& info) { return std::to_string(int(info.param)); });

// A Solo note struck again at velocity 0.3 after 1.0, and a Legato move at 0.3, on a held
// 110 Hz saw through a 300 Hz cutoff, the Env 2 route to Amp scaled by velocity: the
// weight glides to its new value, so no step beyond the note's own and nothing above
// 5 kHz; once landed the note sounds at the new velocity's weight.
TEST_F(Engine, SoloNoteAtANewVelocityGlidesWithoutAClick) {
  constexpr std::uint32_t VOICE = 52, LEGATO = 53;
  constexpr std::uint32_t SLOT1_SCALE_BY = qel7t::matrix_row(0, 0, qel7t::SlotField::ScaleBy);
  constexpr std::uint32_t SLOT1_SCALE_CURVE = qel7t::matrix_row(0, 0, qel7t::SlotField::ScaleCurve);
  struct Case {
    const char* what;
    bool legato;
    int key;  // the second note's
  };
  for (const Case c : {Case{"struck again", false, 45}, Case{"Legato move", true, 47}}) {
    const auto render = [&](std::optional<std::uint64_t> second) {
      Plugin p{module, host, ID};
      start(p);
      std::vector<Timed> events = {param(0, VOICE, 1), param(0, LEGATO, c.legato), param(0, SLOT1_SCALE_BY, 5),
                                   param(0, SLOT1_SCALE_CURVE, 2), param(0, CUTOFF, 300), param(0, ENV2_SUSTAIN, 1),
                                   param(0, VIBRATO_DEPTH, 0), on(0, 45, 1.0)};
      if (second) events.push_back(on(*second, c.key, 0.3));
      return play_on(p, 24210 + 14400, events);
    };
    const std::uint64_t at = crest(render(std::nullopt).left, 24100, 24210);
    const Audio a = render(at);
    expect_no_click(a.left, at, c.what);
    if (!c.legato) {
      // The weight is the square root of the velocity ("Log" scale curve).
      EXPECT_NEAR(rms(a.left, at + 9600, at + 14400) / rms(a.left, at - 4800, at), std::sqrt(0.3), 0.01) << c.what;
    }
  }
}

// Once the glide has landed, "Volume" scales exactly as the value itself: the output is,
// bit for bit, that of a twin that had the new value all along.
TEST_F(Engine, VolumeGlideLandsExactlyOnItsValue) {
  start();
  Plugin twin{module, host, ID};
  ASSERT_NO_FATAL_FAILURE(start(twin));
  const std::uint64_t at = 4100, landed = at + 9600, len = landed + 2400;
  const Audio moved = play(len, {on(0, 60), param(at, VOLUME, 0.25)});
  // The twin's event at the same frame cuts its blocks where the other's are cut.
  const Audio fixed = play_on(twin, len, {on(0, 60), param(0, VOLUME, 0.25), param(at, VOLUME, 0.25)});
  EXPECT_NE(moved.left[at + 240], fixed.left[at + 240]);
  for (std::size_t i = landed; i < len; ++i) {
    ASSERT_EQ(moved.left[i], fixed.left[i]) << i;
    ASSERT_EQ(moved.right[i], fixed.right[i]) << i;
  }
}

// A host automating "Volume" once per block of 256 frames, a 200 ms fade from 0.7 to
// 0.1: the glide smooths the staircase, so no sidebands at multiples of 187.5 Hz.
TEST_F(Engine, BlockRateVolumeAutomationLeavesNoSidebands) {
  start();
  std::vector<Timed> events = {on(0, 69), param(0, OSC1_WAVE, 0), param(0, OSC2_LEVEL, 0)};
  for (auto [row, v] : plain_note()) events.push_back(param(0, row, v));
  const std::uint64_t from = 24064, len = 9600;
  for (std::uint64_t t = from; t < from + len; t += 256)
    events.push_back(param(t, VOLUME, 0.7 - 0.6 * double(t - from) / double(len)));
  const Audio a = play(from + len + 256, events);
  const dsp_test::Spectrum s(std::span<const float>(a.left).subspan(from, len), FS);
  for (int k = 1; k <= 3; ++k)
    for (double side : {440.0 - 187.5 * k, 440.0 + 187.5 * k}) {
      if (side <= 0.0) continue;
      EXPECT_LE(s.db_near(side) - s.db_near(440.0), -60.0) << side << " Hz";
    }
}

// Hard sync at unison (Osc 2 at 0 oct) is the plain band-limited wave: its worst
// component off the harmonics lies no higher than that of the same patch without sync,
// over keys, rates and both qualities (counting a step twice raised it to -44 dB on key
// 84 at 48 kHz, where the plain wave's own aliases lie at -62).
TEST_F(Engine, HardSyncAtUnisonIsThePlainWave) {
  const auto worst = [&](double fs, double quality, int key, double cross_mod) {
    Plugin p{module, host, ID};
    start(p, fs);
    std::vector<Timed> events = {param(0, CROSS_MOD, cross_mod), param(0, OSC2_OCTAVE, 4),
                                 param(0, QUALITY, quality), on(0, key)};
    for (auto [row, v] : plain_note()) events.push_back(param(0, row, v));
    const std::size_t skip = 4096, n = 8192;
    const Audio a = play_on(p, skip + n, events);
    const dsp_test::Spectrum s(std::span<const float>(a.left).subspan(skip, n), fs);
    return s.worst_non_harmonic_db(440.0 * std::exp2((key - 69) / 12.0), 20.0, 20000.0);
  };
  for (double fs : {44100.0, 48000.0})
    for (double quality : {0.0, 1.0})
      for (int key : {72, 84, 96}) {
        const double synced = worst(fs, quality, key, 1.0), plain = worst(fs, quality, key, 0.0);
        EXPECT_LE(synced, plain + 0.5) << "key " << key << " at " << fs << " Hz, quality " << quality;
        if (quality == 1.0 && key < 96) {
          EXPECT_LE(synced, -70.0) << "key " << key << " at " << fs << " Hz";
        }
      }
}

// Frames where the output rises above 1e-3 after 300 frames below 2e-4 (up to 20
// frames before): note starts over the tail of the previous note.
std::vector<std::size_t> onsets(const std::vector<float>& x) {
  std::vector<std::size_t> at;
  for (std::size_t i = 320; i < x.size(); ++i) {
    if (!(std::fabs(x[i]) > 1e-3f) || (!at.empty() && i < at.back() + 1000)) continue;
    bool quiet = true;
    for (std::size_t k = i - 320; quiet && k < i - 20; ++k) quiet = std::fabs(x[k]) < 2e-4f;
    if (quiet) at.push_back(i);
  }
  return at;
}

TEST_F(Engine, ArpeggiatorStepsFollowTheTempoWithoutABeatTimeline) {
  clap_event_transport playing{};
  playing.header = {sizeof playing, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
  playing.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING;
  playing.tempo = 120.0;
  start();
  for (const clap_event_transport* transport : {static_cast<const clap_event_transport*>(nullptr),
                                                static_cast<const clap_event_transport*>(&playing)}) {
    const Audio a = play(40000,
                         {param(0, ARP1_ON, 1), param(0, ARP1_RATE, 3), param(0, ARP1_GATE, 50), param(0, 35, 0.001),
                          on(1000, 60)},
                         256, transport);
    const auto at = onsets(a.left);
    ASSERT_GE(at.size(), 5u) << (transport ? "playing" : "no transport");
    // The key press's own onset may cross the threshold a frame later (the voice starts
    // from rest); the arpeggiator's steps after it fall exactly on the grid.
    EXPECT_NEAR(static_cast<double>(at[1] - at[0]), 6000.0, 1.0);
    for (std::size_t i = 2; i < at.size(); ++i) {
      EXPECT_EQ(at[i] - at[i - 1], 6000u) << i << (transport ? " playing" : " no transport");
    }
    (void)play(1000, {off(0, 60), param(0, ARP1_ON, 0)}, 256, transport);
    (void)play(48000, {}, 256, transport);
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The checked builds run every engine path many times slower; two seconds at each rate
// still cross hundreds of random blocks, events and non-finite values.
constexpr double SOAK_SECONDS = 2.0;
#else
constexpr double SOAK_SECONDS = 6.0;
#endif

TEST_F(Engine, SoakStaysFiniteBoundedAndAllocationFree) {
  std::mt19937 rng(1234);
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, 0.0f};
  for (double fs : {44100.0, 48000.0, 96000.0}) {
    Plugin p{module, host, ID};
    ASSERT_NO_FATAL_FAILURE(start(p, fs));
    InputEvents in;
    OutputEvents out;
    out.reserve(8192);
    in.param_value(0, LAYER2_ON, 1.0);  // both layers
    in.param_value(0, 154, 1.0);  // limiter on
    const auto total = static_cast<std::uint64_t>(SOAK_SECONDS * fs);
    std::size_t allocations = 0;
    for (std::uint64_t done = 0; done < total;) {
      const auto n = std::uniform_int_distribution<std::uint32_t>(1, 512)(rng);
      for (int e = 0; e < 4; ++e) {
        const auto t = std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng);
        const int key = std::uniform_int_distribution<int>(24, 100)(rng);
        switch (std::uniform_int_distribution<int>(0, 4)(rng)) {
          case 0: in.note_on(t, key, 0.9); break;
          case 1: in.note_off(t, key); break;
          case 2: in.midi(t, 0xB0, 64, std::uniform_int_distribution<int>(0, 1)(rng) ? 127 : 0); break;
          default: {
            auto row = std::uniform_int_distribution<std::uint32_t>(0, 394)(rng);
            if (row == 154 || row == LAYER2_ON) row = 0;  // keep the limiter and both layers on
            double v = std::uniform_real_distribution<double>(-2.0, 130.0)(rng);
            if (std::uniform_int_distribution<int>(0, 5)(rng) == 0) {
              v = specials[std::uniform_int_distribution<int>(0, 5)(rng)];
            }
            in.param_value(t, row, v);
          }
        }
      }
      const auto b = p.process(n, in, out);
      in.clear();
      out.clear();
      allocations += b.allocations;
      for (const auto& channel : b.out) {
        for (float s : channel) {
          ASSERT_TRUE(std::isfinite(s)) << fs;
          ASSERT_LE(std::fabs(s), 1.0f) << fs;
        }
      }
      done += n;
    }
    EXPECT_EQ(allocations, 0u) << fs;
  }
}

}  // namespace
