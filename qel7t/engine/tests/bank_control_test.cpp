/*
 * Checks the per-lane control maths of the synth bank in two ways. The four-lane and the scalar
 * forms of `lane_values` and `lane_controls` get the same inputs, ordinary ones and edge values,
 * and their outputs must agree bit for bit. A last test then pins the scalar `lane_values` to the
 * formulas it should follow, so together they cover the four-lane form as well. Inputs and outputs
 * are plain rows of eight floats, passed to the code under test as structs of pointers.
 */
#include <qel7t-engine/bank_control.h>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using namespace qel7t_engine::bank;
using Row = std::array<float, 8>;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// Every input of the eight lanes.
struct Inputs {
  Row pitch1, pitch2, pwm1, pwm2, xmod, cutoff_mod, res_mod, key, drift1, drift2, rand2, rand3;
  Row g, k, drive;  // the ladder values now in use
};

// Receives one call's results. `view` returns pointers into this object, so it must neither move
// nor go away while the `LaneOut` is in use.
struct Out {
  Row inc1{}, inc2{}, width1{}, width2{}, depth{}, g{}, k{}, drive{}, g_target{}, k_target{}, drive_target{},
      g_step{}, k_step{}, drive_step{};
  control::LaneOut view() {
    return {inc1.data(),     inc2.data(),     width1.data(),       width2.data(), depth.data(),
            g.data(),        k.data(),        drive.data(),        g_target.data(), k_target.data(),
            drive_target.data(), g_step.data(), k_step.data(),      drive_step.data()};
  }
};

// Ordinary notes and settings: every lane different.
Inputs ordinary() {
  // Lanes run in straight lines from lane 0 to lane 7, for example pitch1 from 36 to 87.1,
  // cutoff_mod from -24 to 21.5 and k from 0 to 3.5. Since no two lanes of a row match, a lane
  // swapped or repeated by the four-lane code shows up.
  Inputs l;
  for (std::size_t i = 0; i < 8; ++i) {
    const float f = static_cast<float>(i);
    l.pitch1[i] = 36.0f + 7.3f * f;
    l.pitch2[i] = 35.9f + 5.1f * f;
    l.pwm1[i] = -0.3f + 0.09f * f;
    l.pwm2[i] = 0.2f - 0.07f * f;
    l.xmod[i] = -0.5f + 0.15f * f;
    l.cutoff_mod[i] = -24.0f + 6.5f * f;
    l.res_mod[i] = -0.4f + 0.2f * f;
    l.key[i] = 30.0f + 9.0f * f;
    l.drift1[i] = 0.01f * f - 0.03f;
    l.drift2[i] = -0.02f * f + 0.05f;
    l.rand2[i] = -0.9f + 0.25f * f;
    l.rand3[i] = 0.8f - 0.21f * f;
    l.g[i] = 0.1f + 0.1f * f;
    l.k[i] = 0.5f * f;
    l.drive[i] = 1.0f + 0.25f * f;
  }
  return l;
}

// The edges: NaN, infinities, signed zeros, pitches past fast_exp2's range, cutoffs past
// both limits, sums past the clamps.
Inputs edges() {
  // Rows not replaced below (drift2, rand2, rand3 and drive) keep their ordinary values.
  Inputs l = ordinary();
  l.pitch1 = {NaN, INF, -INF, 1e6f, -1e6f, 1535.9f, -1800.0f, 0.0f};
  l.pitch2 = {-0.0f, 200.0f, 127.0f * 12.0f, -149.0f * 12.0f, NaN, 5000.0f, -5000.0f, 60.0f};
  // Both signs of 0.45 appear here, and pwm2 adds a value just above it, so a comparison that
  // differs between the two forms at a tie or one step past it is caught.
  l.pwm1 = {NaN, -0.0f, 0.0f, 2.0f, -2.0f, 0.45f, -0.45f, INF};
  l.pwm2 = {-INF, NaN, 0.45f, 0.4500001f, -0.0f, 1e-30f, 0.0f, -0.45f};
  // 1e-40 is below the smallest normal float (about 1.18e-38), so the two forms must also treat
  // subnormals alike.
  l.xmod = {NaN, -0.0f, 0.0f, -1.0f, 1.0f, -INF, INF, 1e-40f};
  l.cutoff_mod = {NaN, INF, -INF, 300.0f, -300.0f, 0.0f, -0.0f, 96.0f};
  l.res_mod = {NaN, -0.0f, 0.0f, 5.0f, -5.0f, INF, -INF, 0.5f};
  l.key = {0.0f, 127.0f, 69.0f, 60.0f, 0.0f, 127.0f, 69.0f, 21.0f};
  l.drift1 = {NaN, 0.0f, -0.0f, 0.1f, -0.1f, 0.0f, 0.0f, 0.0f};
  l.g = {0.5f, NaN, 0.999f, 0.00001f, 0.0f, -0.0f, INF, 0.3f};
  l.k = {0.0f, 4.2f, NaN, -0.0f, 1.0f, 2.0f, 3.0f, -INF};
  return l;
}

// Borrows the rows; the `Inputs` must outlive the returned struct.
control::LaneIn view(const Inputs& l) {
  return {l.pitch1.data(), l.pitch2.data(), l.pwm1.data(),  l.pwm2.data(),   l.xmod.data(),  l.cutoff_mod.data(),
          l.res_mod.data(), l.key.data(),   l.drift1.data(), l.drift2.data(), l.rand2.data(), l.rand3.data()};
}

Out run(bool four_lanes, const control::Block& block, const Inputs& l) {
  Out o;
  // The ladder values go in through the output rows: the call reads the value in use there, and
  // may replace it. Starting both forms from the same copies keeps their ramps comparable.
  o.g = l.g;
  o.k = l.k;
  o.drive = l.drive;
  if (four_lanes) control::lane_values(block, view(l), o.view());
  else control::scalar::lane_values(block, view(l), o.view());
  return o;
}

// Compares bit patterns because float equality is wrong both ways here: it takes 0 and -0 for
// equal, and it fails two identical NaNs.
void expect_same_bits(const Row& a, const Row& b, const std::string& what) {
  for (std::size_t i = 0; i < 8; ++i)
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a[i]), std::bit_cast<std::uint32_t>(b[i]))
        << what << " lane " << i << ": " << a[i] << " against " << b[i];
}

TEST(ControlLanes, FourLanesGiveTheScalarBits) {
  struct Case {
    const char* name;
    control::Block block;
    Inputs lanes;
  };
  // Default settings; the designated initialisers below likewise leave each field they do not name
  // at its default.
  const control::Block plain{};
  const Case cases[] = {
      {"ordinary, 32 frames", plain, ordinary()},
      {"one frame sets the targets", {.frames = 1}, ordinary()},
      {"no frames", {.frames = 0}, ordinary()},
      {"ten frames, key track, drift, FM",
       {.rate_os = 192000.0f, .fm_depth = 0.3f, .cutoff = 350.0f, .key_track = 0.7f, .drift = 0.8f, .resonance = 0.6f,
        .drive = 2.5f, .frames = 10},
       ordinary()},
      {"cutoff past both limits",
       {.rate_os = 88200.0f, .cutoff = 20000.0f, .key_track = 1.0f, .drift = 1.0f, .resonance = 1.0f, .frames = 32},
       ordinary()},
      {"edges", {.osc1_pw = 0.05f, .osc2_pw = 0.95f, .cutoff = 20.0f, .key_track = 1.0f, .drift = 1.0f, .frames = 7},
       edges()},
      {"edges, one frame", {.fm_depth = -0.0f, .key_track = -1.0f, .resonance = -0.0f, .drive = 0.0f, .frames = 1},
       edges()},
      {"edges, NaN settings", {.osc1_pw = NaN, .fm_depth = NaN, .cutoff = NaN, .key_track = NaN, .frames = 32},
       edges()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each form gets its own `Out`, so neither can pick up a ramp value the other has written.
    const Out v = run(true, c.block, c.lanes);
    const Out s = run(false, c.block, c.lanes);
    expect_same_bits(v.inc1, s.inc1, "inc1");
    expect_same_bits(v.inc2, s.inc2, "inc2");
    expect_same_bits(v.width1, s.width1, "width1");
    expect_same_bits(v.width2, s.width2, "width2");
    expect_same_bits(v.depth, s.depth, "depth");
    expect_same_bits(v.g, s.g, "g");
    expect_same_bits(v.k, s.k, "k");
    expect_same_bits(v.drive, s.drive, "drive");
    expect_same_bits(v.g_target, s.g_target, "g target");
    expect_same_bits(v.k_target, s.k_target, "k target");
    expect_same_bits(v.drive_target, s.drive_target, "drive target");
    expect_same_bits(v.g_step, s.g_step, "g step");
    expect_same_bits(v.k_step, s.k_step, "k step");
    expect_same_bits(v.drive_step, s.drive_step, "drive step");
  }
}

// The inputs of `lane_controls`, eight lanes each.
struct ControlInputs {
  std::array<std::uint8_t, 8> key;
  Row glide, detune, drift1, drift2, pwm, pwm1, pwm2, pan, xmod;
};

ControlInputs ordinary_controls() {
  ControlInputs l;
  for (std::size_t i = 0; i < 8; ++i) {
    const float f = static_cast<float>(i);
    // Keys run from 24 to 115 in steps of 13.
    l.key[i] = static_cast<std::uint8_t>(24 + 13 * i);
    l.glide[i] = 50.0f + 3.5f * f;
    l.detune[i] = -30.0f + 8.5f * f;
    l.drift1[i] = 0.01f * f - 0.03f;
    l.drift2[i] = -0.02f * f + 0.05f;
    l.pwm[i] = 0.1f - 0.03f * f;
    l.pwm1[i] = -0.3f + 0.09f * f;
    l.pwm2[i] = 0.2f - 0.07f * f;
    // Runs from -1.2 to 1.25, so the outer lanes lie beyond -1 and 1 even in the ordinary case.
    l.pan[i] = -1.2f + 0.35f * f;
    l.xmod[i] = -0.5f + 0.15f * f;
  }
  return l;
}

ControlInputs edge_controls() {
  ControlInputs l = ordinary_controls();
  // 128 and 255 lie above the MIDI key range but fit the byte, so widening the key to float must
  // treat it as unsigned: read as signed, 255 would become -1.
  l.key = {0, 127, 255, 60, 0, 128, 69, 1};
  l.glide = {NaN, INF, -INF, -0.0f, 0.0f, 1e30f, 127.0f, 60.0f};
  l.detune = {NaN, -0.0f, INF, -INF, 1e-40f, 100.0f, -100.0f, 0.0f};
  l.drift1 = {-0.0f, NaN, 0.0f, INF, 0.1f, -0.1f, 0.0f, -INF};
  l.pwm = {NaN, -0.0f, 0.0f, INF, -INF, 0.5f, -0.5f, 1e-40f};
  l.pwm1 = {0.0f, NaN, -0.0f, -INF, INF, -0.5f, 0.5f, 0.0f};
  // The last value rounds to the first float above 1, next to a lane at exactly 1.
  l.pan = {NaN, -INF, INF, -0.0f, 0.0f, -1.0f, 1.0f, 1.0000001f};
  l.xmod = {NaN, -0.0f, 0.0f, INF, -INF, 1.0f, -1.0f, 1e-40f};
  return l;
}

// The four-lane control values against the scalar ones; the glide is carried over a few
// blocks so each step starts from the last one's bits.
TEST(ControlLanes, ControlValuesFourLanesGiveTheScalarBits) {
  struct Case {
    const char* name;
    control::ControlBlock block;
    ControlInputs lanes;
  };
  const Case cases[] = {
      {"ordinary, no glide", {}, ordinary_controls()},
      {"ordinary, gliding, offsets, FM",
       {.glide = 0.3f, .layer_offset = -0.25f, .osc1_offset = 7.0f, .osc2_offset = -12.03f, .fm = true},
       ordinary_controls()},
      {"edges", {.glide = 0.5f, .layer_offset = 1e-40f, .osc2_offset = -0.0f, .fm = true}, edge_controls()},
      {"edges, no FM", {.glide = 1.0f, .fm = false}, edge_controls()},
      {"edges, NaN settings", {.glide = NaN, .layer_offset = NaN, .osc1_offset = INF, .fm = true}, edge_controls()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ControlInputs& l = c.lanes;
    const control::ControlIn in{l.key.data(),  l.detune.data(), l.drift1.data(), l.drift2.data(), l.pwm.data(),
                                l.pwm1.data(), l.pwm2.data(),   l.pan.data(),    l.xmod.data()};
    // Two copies, each fed only by its own form. A glide that differs in a single bit is then
    // carried into the next block instead of being overwritten by the other form's result.
    Row glide_v = l.glide, glide_s = l.glide;
    for (int block = 0; block < 3; ++block) {
      // Fresh zeroed rows for every block: an output that one form failed to write would show as 0
      // rather than as the matching value of the block before.
      Row key_v{}, p1_v{}, p2_v{}, w1_v{}, w2_v{}, pan_v{}, x_v{};
      Row key_s{}, p1_s{}, p2_s{}, w1_s{}, w2_s{}, pan_s{}, x_s{};
      control::lane_controls(c.block, in, {glide_v.data(), key_v.data(), p1_v.data(), p2_v.data(), w1_v.data(),
                                           w2_v.data(), pan_v.data(), x_v.data()});
      control::scalar::lane_controls(c.block, in, {glide_s.data(), key_s.data(), p1_s.data(), p2_s.data(),
                                                   w1_s.data(), w2_s.data(), pan_s.data(), x_s.data()});
      expect_same_bits(glide_v, glide_s, "glide");
      expect_same_bits(key_v, key_s, "key");
      expect_same_bits(p1_v, p1_s, "pitch1");
      expect_same_bits(p2_v, p2_s, "pitch2");
      expect_same_bits(w1_v, w1_s, "pwm1");
      expect_same_bits(w2_v, w2_s, "pwm2");
      expect_same_bits(pan_v, pan_s, "pan");
      expect_same_bits(x_v, x_s, "xmod");
    }
  }
}

// The formulas themselves on one ordinary lane: what a listener would notice if they
// drifted (pitch, cutoff limit, resonance scale, the ramp).
TEST(ControlLanes, ScalarFormulas) {
  // Only lane 0 is set by hand and checked. Zero drift and zero modulation take those terms out,
  // so the expected numbers can be worked out from the settings alone.
  Inputs l = ordinary();
  l.pitch1[0] = 69.0f;          // A 440
  l.cutoff_mod[0] = 0.0f;
  l.key[0] = 69.0f;
  l.drift1[0] = l.drift2[0] = 0.0f;
  l.res_mod[0] = 0.0f;
  l.g[0] = 0.5f;
  const control::Block b{.rate_os = 96000.0f, .cutoff = 1000.0f, .resonance = 0.5f, .drive = 1.0f, .frames = 32};
  const Out o = run(false, b, l);
  // The increment is in cycles per oversampled frame: 440 / 96000 is about 0.004583, and
  // multiplying by the rate gives the pitch back in Hz.
  EXPECT_NEAR(o.inc1[0] * 96000.0f, 440.0f, 0.05f);
  const float w = 3.14159265f * 1000.0f / 96000.0f;
  // With w = pi * 1000 / 96000, about 0.03272, tan(w) is 0.03274 and the target is 0.03274 /
  // 1.03274, about 0.0317.
  EXPECT_NEAR(o.g_target[0], std::tan(w) / (1.0f + std::tan(w)), 1e-6f);
  // Resonance 0.5 gives 2.1; full resonance would give 4.2.
  EXPECT_FLOAT_EQ(o.k_target[0], 4.2f * 0.5f);
  // The distance from the value in use to the target is split over the block's frames: (0.0317 -
  // 0.5) / 32 is about -0.0146 per frame.
  EXPECT_FLOAT_EQ(o.g_step[0], (o.g_target[0] - 0.5f) / 32.0f);
  EXPECT_EQ(o.g[0], 0.5f);  // the ramp leaves the value in use to the ladder

  Inputs high = l;
  high.cutoff_mod[0] = 120.0f;  // ten octaves up: held at 0.45 R
  const Out h = run(false, b, high);
  const float lw = 3.14159265f * 0.45f;
  // Unlimited, the cutoff would be 1000 * 2^10 = 1.024 MHz, where the tangent is meaningless. Held
  // at 0.45 * 96000 = 43200 Hz, tan(lw) is about 6.314 and the target about 0.863.
  EXPECT_NEAR(h.g_target[0], std::tan(lw) / (1.0f + std::tan(lw)), 2e-3f);
}

}  // namespace
