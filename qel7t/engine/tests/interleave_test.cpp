// A layer whose one bank sounds at factor 2 mixes, scales and decimates its frames
// inside the ladder's ticks: output, scope and meters must have the bits of the same
// stages run one after another.

#include "qel7t-engine/bridge.h"

#include "dsp_test/ftz.h"
#include "dsp_test/isa.h"
#include "tarsen-dsp/simd_isa.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

namespace simd = tarsen_dsp::simd;
using namespace qel7t_engine;
using bridge::Qel7tEngine;
using quillframe_bridge::note::NoteEvent;
namespace id = params::id;

constexpr std::uint32_t LAYER2_ON = qel7t::setup_row(qel7t::LayerSetup::Layer2);

std::uint32_t row(std::uint64_t layer, params::ParamId p) { return static_cast<std::uint32_t>(params::clap_id_of(layer, p)); }

struct Case {
  const char* name = "";
  std::size_t block = 0;         // host frames per call
  int notes = 0;                 // a voice each: up to eight sound in one bank
  float mode = 0.0f, slope = 0.0f;         // filter response
  float quality = 0.0f, cross_mod = 0.0f;  // quality 1: factor 8; cross mod 2 (FM): factor 4
  bool layer2 = false;
  bool sweep = false;    // cutoff and layer level moved every call: ladder ramps and gain glides
  bool release = false;  // all notes off halfway and one struck again near the end
  bool requality = false;  // quality 1 for the second quarter: factor 8, then 2 again
  bool limiter = false;
  bool volume_sweep = false;  // master volume moved every third call: glides
  bool fx_switch = false;     // chorus and limiter on from a third in, then off: fades
  float hpf = 20.0f;          // layer 1's high-pass, moved every fifth call when above 20 Hz
};

// What a listener and the editor get: each call's output, the scope of layer 1, and
// the meters after the call, as raw bits.
std::vector<std::uint32_t> render(const Case& c, bool interleave, std::uint64_t& interleaved, bool fuse = true,
                                  std::uint64_t* fused = nullptr, bool high_pass_tail = true,
                                  std::uint64_t* high_passed = nullptr) {
  auto e = std::make_unique<Qel7tEngine>(48000.0f);
  e->reset();
  e->engine.fastest_path = {.mix_in_ticks = interleave, .high_pass_in_ticks = high_pass_tail, .one_pass = fuse};
  e->set_param(row(0, id::LIMITER_ON), c.limiter ? 1.0f : 0.0f);
  e->shown(0, 0);
  e->set_param(LAYER2_ON, c.layer2 ? 1.0f : 0.0f);
  for (std::uint64_t layer = 0; layer < 2; ++layer) {
    e->set_param(row(layer, id::FILTER_MODE), c.mode);
    e->set_param(row(layer, id::FILTER_SLOPE), c.slope);
    e->set_param(row(layer, id::RESONANCE), 0.7f);
    e->set_param(row(layer, id::LAYER_PAN), 0.3f);  // the channels' gains differ
    e->set_param(row(layer, id::QUALITY), c.quality);
    e->set_param(row(layer, id::CROSS_MOD_TYPE), c.cross_mod);
  }
  for (int n = 0; n < c.notes; ++n) e->note(NoteEvent::note_on(0, static_cast<std::uint8_t>(40 + 5 * n), 0.9f));

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The checked builds run the engine many times slower.
  constexpr std::size_t FRAMES = 1536;
#else
  constexpr std::size_t FRAMES = 6000;
#endif
  std::vector<std::uint32_t> bits;
  std::vector<float> l(c.block), r(c.block);
  std::size_t call = 0;
  for (std::size_t done = 0; done < FRAMES; done += c.block, ++call) {
    if (c.sweep) {
      e->set_param(row(0, id::CUTOFF), 300.0f + static_cast<float>((call * 37) % 4000));
      e->set_param(row(0, id::LAYER_LEVEL), (call / 4) % 2 ? 0.4f : 1.0f);
    }
    if (c.volume_sweep && call % 3 == 0) e->set_param(row(0, id::MASTER_VOLUME), call % 2 ? 0.3f : 0.9f);
    if (c.fx_switch) {
      const float on = done >= FRAMES / 3 && done < 2 * FRAMES / 3 ? 1.0f : 0.0f;
      e->set_param(row(0, id::CHORUS_ON), on);
      e->set_param(row(0, id::LIMITER_ON), on);
    }
    if (c.hpf > 20.0f) e->set_param(row(0, id::HPF_CUTOFF), (call / 5) % 2 ? c.hpf : 20.0f);
    if (c.requality && done >= FRAMES / 4 && done < FRAMES / 2) e->set_param(row(0, id::QUALITY), 1.0f);
    if (c.requality && done >= FRAMES / 2) e->set_param(row(0, id::QUALITY), c.quality);
    if (c.release && done <= FRAMES / 2 && done + c.block > FRAMES / 2)
      for (int n = 0; n < c.notes; ++n) e->note(NoteEvent::note_off(0, static_cast<std::uint8_t>(40 + 5 * n), 0.0f));
    if (c.release && done <= 5 * FRAMES / 6 && done + c.block > 5 * FRAMES / 6) e->note(NoteEvent::note_on(0, 50, 0.7f));
    std::span<float> ch[2] = {l, r};
    e->process(ch);
    for (std::size_t i = 0; i < c.block; ++i) {
      bits.push_back(std::bit_cast<std::uint32_t>(l[i]));
      bits.push_back(std::bit_cast<std::uint32_t>(r[i]));
    }
    e->scope([&](std::span<const float> s) {
      for (float x : s) bits.push_back(std::bit_cast<std::uint32_t>(x));
    });
    e->meters([&](std::uint32_t pair, float ml, float mr) {
      bits.push_back(pair);
      bits.push_back(std::bit_cast<std::uint32_t>(ml));
      bits.push_back(std::bit_cast<std::uint32_t>(mr));
    });
  }
  interleaved = e->engine.interleaved_blocks();
  if (fused) *fused = e->engine.fused_blocks();
  if (high_passed) *high_passed = e->engine.high_pass_tail_blocks();
  return bits;
}

testing::AssertionResult same_words(const std::vector<std::uint32_t>& want, const std::vector<std::uint32_t>& got) {
  if (want.size() != got.size()) return testing::AssertionFailure() << got.size() << " words, not " << want.size();
  for (std::size_t i = 0; i < want.size(); ++i)
    if (want[i] != got[i]) return testing::AssertionFailure() << "first differing word " << i << " of " << want.size();
  return testing::AssertionSuccess();
}

TEST(InterleavedTail, SameBitsAsTheStagesOneAfterAnother) {
  dsp_test::FlushToZero ftz;
  const dsp_test::IsaGuard isa(simd::Isa::Avx2);
  if (!isa.ok()) GTEST_SKIP() << "no AVX2 here";
  // Blocks of 1, 7, 32 and 256 frames; every response; factors 4 and 8 and several
  // banks, where the stages run one after another either way.
  const Case cases[] = {
      {"lp24 block 256", 256, 3, 0, 1, 0, 0, false, false, false},
      {"lp12 block 1", 1, 3, 0, 0, 0, 0, false, false, false},
      {"hp24 block 7 sweep", 7, 3, 1, 1, 0, 0, false, true, false},
      {"hp12 block 32 release", 32, 3, 1, 0, 0, 0, false, false, true},
      {"bp24 block 61 sweep", 61, 3, 2, 1, 0, 0, false, true, false},
      {"bp12 block 256 release", 256, 3, 2, 0, 0, 0, false, true, true},
      {"notch block 7", 7, 3, 3, 1, 0, 0, false, false, false},
      {"layer 2 block 32 sweep", 32, 3, 0, 1, 0, 0, true, true, true},
      {"several banks block 256", 256, 12, 0, 1, 0, 0, false, true, false},
      {"factor 4 block 7", 7, 3, 0, 1, 0, 2, false, false, false},
      {"factor 8 block 32", 32, 3, 1, 1, 1, 0, false, true, false},
      // The decimators restart clean at each change of factor, under a fade.
      {"lp24 block 61 factor 8 between", 61, 3, 0, 1, 0, 0, true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t off = 0, on = 0;
    const std::vector<std::uint32_t> plain = render(c, false, off);
    const std::vector<std::uint32_t> inter = render(c, true, on);
    EXPECT_EQ(off, 0u);
    const bool lone_bank_at_2 = c.notes <= 8 && c.quality == 0 && c.cross_mod != 2;
    if (lone_bank_at_2) {
      EXPECT_GT(on, 0u);
    } else {
      EXPECT_EQ(on, 0u);
    }
    EXPECT_TRUE(same_words(plain, inter));
  }
}

// Without AVX2 the stages run one after another.
TEST(InterleavedTail, TheFourLaneCodeRunsTheStagesInTurn) {
  dsp_test::FlushToZero ftz;
  const dsp_test::IsaGuard isa(simd::Isa::Sse);
  const Case c{"lp24 block 32", 32, 3, 0, 1, 0, 0, false, false, false};
  std::uint64_t off = 0, on = 0;
  const std::vector<std::uint32_t> plain = render(c, false, off);
  const std::vector<std::uint32_t> inter = render(c, true, on);
  EXPECT_EQ(on, 0u);
  EXPECT_TRUE(plain == inter);
}

// Layer 1 alone through effects that all pass runs its high-pass and a settled master
// volume in one pass: output, scope and meters as with the stages in turn, through
// volume glides, limiter and effect fades, silence after a release and cutoff changes.
TEST(FusedOutput, SameBitsAsTheStagesInTurn) {
  dsp_test::FlushToZero ftz;
  const Case cases[] = {
      {.name = "limiter block 256", .block = 256, .notes = 1, .limiter = true},
      {.name = "block 7 sweep and volume",
       .block = 7,
       .notes = 3,
       .sweep = true,
       .limiter = true,
       .volume_sweep = true},
      {.name = "block 1", .block = 1, .notes = 2, .slope = 1, .limiter = true},
      {.name = "block 61 release", .block = 61, .notes = 3, .mode = 1, .release = true, .hpf = 400.0f},
      {.name = "block 32 effects on and fading", .block = 32, .notes = 2, .fx_switch = true},
      {.name = "block 37 factor 8", .block = 37, .notes = 2, .quality = 1, .volume_sweep = true, .hpf = 900.0f},
      {.name = "layer 2 block 32", .block = 32, .notes = 2, .layer2 = true, .limiter = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t interleaved = 0, fused_off = 0, fused_on = 0;
    const std::vector<std::uint32_t> turn = render(c, true, interleaved, false, &fused_off);
    const std::vector<std::uint32_t> fused = render(c, true, interleaved, true, &fused_on);
    EXPECT_EQ(fused_off, 0u);
    if (c.layer2) {
      EXPECT_EQ(fused_on, 0u);
    } else {
      EXPECT_GT(fused_on, 0u);
    }
    EXPECT_TRUE(same_words(turn, fused));
  }
}

// Layer 1 alone, mixed inside its ladder's ticks, runs its four-frame delay and high-pass
// there frame by frame, and the settled master volume's pass as it takes the frames
// apart: output, scope and meters as with them after the block, through blocks shorter
// than the delay, cutoff moves, effect and factor fades, volume glides, the limiter on
// and off, silence after a release and a note struck from rest.
TEST(HighPassInTail, SameBitsAsAfterTheBlock) {
  dsp_test::FlushToZero ftz;
  const dsp_test::IsaGuard isa(simd::Isa::Avx2);
  if (!isa.ok()) GTEST_SKIP() << "no AVX2 here";
  const Case cases[] = {
      {.name = "block 256", .block = 256, .notes = 1},
      {.name = "block 1 limiter", .block = 1, .notes = 2, .slope = 1, .limiter = true},
      {.name = "block 256 limiter sweep", .block = 256, .notes = 1, .sweep = true, .limiter = true},
      {.name = "block 3 cutoff moves", .block = 3, .notes = 3, .hpf = 900.0f},
      {.name = "block 7 sweep and volume", .block = 7, .notes = 3, .sweep = true, .volume_sweep = true},
      {.name = "block 61 release", .block = 61, .notes = 3, .mode = 1, .release = true, .hpf = 400.0f},
      {.name = "block 32 effects on and fading", .block = 32, .notes = 2, .fx_switch = true, .hpf = 300.0f},
      {.name = "block 37 factor 8 between", .block = 37, .notes = 2, .requality = true, .hpf = 600.0f},
      {.name = "layer 2 block 32", .block = 32, .notes = 2, .layer2 = true},
      {.name = "several banks block 64", .block = 64, .notes = 12, .hpf = 500.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t interleaved = 0, fused = 0, off = 0, on = 0;
    const std::vector<std::uint32_t> after = render(c, true, interleaved, true, &fused, false, &off);
    const std::vector<std::uint32_t> inside = render(c, true, interleaved, true, &fused, true, &on);
    EXPECT_EQ(off, 0u);
    if (c.layer2 || c.notes > 8) {
      EXPECT_EQ(on, 0u);
    } else {
      EXPECT_GT(on, 0u);
    }
    EXPECT_TRUE(same_words(after, inside));
  }
}

}  // namespace
