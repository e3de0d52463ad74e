/*
 * Checks how parameter values become text, knob positions and tempo-synced rates. The synced paths
 * share one chain: a raw value becomes a position from 0 to 1 on its knob's curve, the position
 * picks one of 18 subdivisions, and that gives either a label or a rate in Hz. A separate switch
 * value decides whether the chain applies; otherwise the plain value is used. The display tests
 * run under a comma-decimal locale, so number formatting that follows the global locale would fail
 * them.
 */
#include "qel7t-engine/sync.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <limits>
#include <locale>
#include <string>
#include <vector>

#include "qel7t-engine/qel_core_utils/sync.h"

namespace {

using namespace qel7t_engine;
using namespace qel7t_engine::sync;
using params::desc;
namespace id = params::id;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// A comma decimal point for the C++ streams and, where one is installed, the C locale.
struct CommaPoint : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};
// Swaps process-wide state for the lifetime of the object, so declare it before the first
// formatting call in a test.
class CommaLocale {
 public:
  // The locale owns the new facet and deletes it with its last user. A locale built this way has
  // no name, so installing it can't be relied on to change the C locale; the loop does that
  // separately and stops at the first name the system accepts.
  CommaLocale() : cpp_(std::locale::global(std::locale(std::locale::classic(), new CommaPoint))) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
      if (std::setlocale(LC_ALL, name)) break;
  }
  // The C locale goes back to "C", not to a saved value; only the C++ locale is remembered.
  ~CommaLocale() {
    std::setlocale(LC_ALL, "C");
    std::locale::global(cpp_);
  }

 private:
  std::locale cpp_;
};

// One value per product row, all 0, so every sync switch starts off.
std::vector<float> product_values() { return std::vector<float>(395, 0.0f); }

TEST(ParamDisplay, TextsAreTheSameUnderACommaLocale) {
  CommaLocale comma;
  struct Case { params::ParamId p; float value; const char* text; };
  // Halves round away from zero (2.5 gives 3, -2.5 gives -3), NaN reads as 0, and huge values stop
  // at the largest 64-bit integer. Choices round, then clamp to the list: 1.5 gives entry 2, Saw.
  const Case cases[] = {
      {id::CUTOFF, 1000.0f, "1000.00 Hz"},
      {id::OSC1_LEVEL, 0.8f, "0.800"},
      {id::OSC1_COARSE, -7.0f, "-7 st"},
      {id::OSC1_COARSE, 2.5f, "3 st"},
      {id::OSC1_COARSE, -2.5f, "-3 st"},
      {id::OSC1_COARSE, NaN, "0 st"},
      {id::OSC1_COARSE, 1e30f, "9223372036854775807 st"},
      {id::LIMITER_ON, 0.5f, "On"},
      {id::LIMITER_ON, 0.49f, "Off"},
      {id::LIMITER_ON, NaN, "Off"},
      {id::OSC1_WAVE, 7.0f, "Pulse"},
      {id::OSC1_WAVE, 1.5f, "Saw"},
      {id::OSC1_WAVE, -3.0f, "Sine"},
      {id::OSC1_WAVE, NaN, "Sine"},
      {id::LAYER_DETUNE, -12.5f, "-12.50 ct"},
      {id::PHASER_STEREO, 90.0f, "90.00 \u00b0"},
  };
  for (const Case& c : cases) EXPECT_EQ(desc(c.p).display(c.value), c.text) << desc(c.p).name;
}

TEST(SyncDisplay, SyncedRateShowsTheSubdivisionItsKnobSelects) {
  CommaLocale comma;
  std::vector<float> values = product_values();
  values[44] = 1.0f;  // LFO 1 Sync, layer 1
  struct Case { float rate; const char* text; };
  // 5 Hz sits at position 0.5 of the rate knob; 0.5 * 17 = 8.5 rounds to entry 9, "1/8".
  const Case cases[] = {{0.01f, "1/1"}, {0.8f, "1/4"}, {5.0f, "1/8"}, {40.0f, "1/32T"}};
  for (const Case& c : cases) EXPECT_EQ(sync_aware_display(values, 43, c.rate), c.text) << c.rate;

  // Layer 2's rate follows layer 2's switch only.
  EXPECT_EQ(sync_aware_display(values, 118, 5.0f), "5.00 Hz");
  values[119] = 1.0f;
  EXPECT_EQ(sync_aware_display(values, 118, 5.0f), "1/8");
  // The delay time and its global switch.
  EXPECT_EQ(sync_aware_display(values, 167, 0.35f), "0.35 s");
  values[170] = 1.0f;
  EXPECT_EQ(sync_aware_display(values, 167, 2.0f), "1/32T");
  // Switch off, other rows, rows without an engine parameter.
  values[44] = 0.0f;
  EXPECT_EQ(sync_aware_display(values, 43, 5.0f), "5.00 Hz");
  EXPECT_EQ(sync_aware_display(values, 1, -7.0f), "-7 st");
  EXPECT_EQ(sync_aware_display(values, 300, 1.0f), "");
  // A list too short for the switch reads as off.
  EXPECT_EQ(sync_aware_display(std::vector<float>(44, 1.0f), 43, 5.0f), "5.00 Hz");
}

TEST(SyncDisplay, PartnersAreTheSwitchRowsOfTheSameLayer) {
  struct Case { std::uint64_t row; std::optional<std::uint64_t> partner; };
  // Layer 2's rows lie 75 after layer 1's: 43 and 44 become 118 and 119. A switch row has no
  // partner itself.
  const Case cases[] = {{43, 44},  {49, 50},  {118, 119},         {124, 125},
                        {167, 170}, {44, {}}, {300, {}}, {76, {}}, {0, {}}};
  for (const Case& c : cases) EXPECT_EQ(sync_partner_clap_id(c.row), c.partner) << c.row;
}

TEST(CurvePosition, FollowsEachKindsSkew) {
  struct Case { params::ParamId p; float value; float position; };
  // Detune is skewed outward from its centre: -20 is 40% of the way to -50 yet lands halfway, at
  // 0.25. Values outside a range clamp to its ends.
  const Case cases[] = {
      {id::LFO1_RATE, 0.01f, 0.0f},   {id::LFO1_RATE, 5.0f, 0.5f},   {id::LFO1_RATE, 40.0f, 1.0f},
      {id::LFO1_RATE, 0.0f, 0.0f},    {id::LFO1_RATE, 1000.0f, 1.0f},
      {id::PORTAMENTO_TIME, 0.0f, 0.0f}, {id::PORTAMENTO_TIME, 0.1f, 0.5f},
      {id::PORTAMENTO_TIME, 0.5f, 1.0f}, {id::PORTAMENTO_TIME, 1.0f, 1.0f},
      {id::LAYER_DETUNE, -50.0f, 0.0f}, {id::LAYER_DETUNE, -20.0f, 0.25f},
      {id::LAYER_DETUNE, 0.0f, 0.5f},   {id::LAYER_DETUNE, 20.0f, 0.75f},
      {id::LAYER_DETUNE, 80.0f, 1.0f},
      {id::OSC1_LEVEL, 0.8f, 0.8f},     {id::OSC1_COARSE, 0.0f, 0.5f},
      {id::OSC1_FINE, -100.0f, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(curve_position(desc(c.p), c.value), c.position, 1e-6f)
        << desc(c.p).name << " " << c.value;
  }
  // NaN must land on exactly 0, since a NaN position could not be turned into a valid subdivision
  // index.
  EXPECT_EQ(curve_position(desc(id::LFO1_RATE), NaN), 0.0f);
}

TEST(SyncRate, SubdivisionIndexRoundsHalvesUp) {
  EXPECT_EQ(subdivision_index(0.0f), 0u);
  EXPECT_EQ(subdivision_index(0.5f), 9u);  // 8.5 rounds away from zero
  EXPECT_EQ(subdivision_index(1.0f), 17u);
  EXPECT_EQ(subdivision_index(2.0f), 17u);
  EXPECT_EQ(subdivision_index(-1.0f), 0u);
  EXPECT_EQ(qel_core_utils::sync::SUBDIVISIONS[9].label, "1/8");
}

TEST(SyncRate, LfoRateFollowsTheTempoWhileSynced) {
  std::array<float, params::PARAM_COUNT> values{};
  values[43] = 0.8f;
  EXPECT_EQ(lfo_rate_hz(values, id::LFO1_RATE, id::LFO1_SYNC, 120.0f), 0.8f);
  values[44] = 1.0f;
  EXPECT_FLOAT_EQ(lfo_rate_hz(values, id::LFO1_RATE, id::LFO1_SYNC, 120.0f), 2.0f);   // 1/4
  values[43] = 0.01f;
  EXPECT_FLOAT_EQ(lfo_rate_hz(values, id::LFO1_RATE, id::LFO1_SYNC, 120.0f), 0.5f);   // 1/1
  values[43] = 40.0f;
  // At 90 BPM a quarter is 1.5 Hz, a 1/32 is 8 times that, 12 Hz, and the triplet is 1.5 times
  // faster again, 18 Hz.
  EXPECT_FLOAT_EQ(lfo_rate_hz(values, id::LFO1_RATE, id::LFO1_SYNC, 90.0f), 18.0f);   // 1/32T
  // LFO 2 has its own switch.
  values[49] = 5.0f;
  // LFO 1's switch is still on here, so an unchanged 5 Hz shows that LFO 2 ignores it.
  EXPECT_EQ(lfo_rate_hz(values, id::LFO2_RATE, id::LFO2_SYNC, 120.0f), 5.0f);
  values[50] = 1.0f;
  EXPECT_FLOAT_EQ(lfo_rate_hz(values, id::LFO2_RATE, id::LFO2_SYNC, 120.0f), 4.0f);   // 1/8
}

}  // namespace
