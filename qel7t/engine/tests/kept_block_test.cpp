// A layer keeps its block parameters from one control block to the next while what they
// are made of holds: every change between blocks must reach the sound exactly as when
// they are built every block.

#include "qel7t-engine/engine.h"

#include "dsp_test/ftz.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace qel7t_engine;
using qel_core_matrix::slot::ModDest;
using qel_core_matrix::slot::ModSource;
namespace id = params::id;

std::uint32_t row(std::uint64_t layer, params::ParamId p) { return static_cast<std::uint32_t>(params::clap_id_of(layer, p)); }

// Each case is rendered twice on fresh engines, so change may depend only on the engine it is
// given and the call number. State kept in the lambda would make the two runs differ for reasons
// unrelated to kept parameters.
struct Case {
  const char* name;
  std::size_t block;  // host frames per call
  bool layer2;
  // Called before each call with its number.
  std::function<void(engine::Engine&, std::size_t)> change;
};

// Plays two held notes and returns the output as raw bits, left and right in turn. The keep flag
// is set on both layers even when layer 2 is off, so the two renders differ in nothing else.
std::vector<std::uint32_t> render(const Case& c, bool keep) {
  auto e = std::make_unique<engine::Engine>(48000.0f);
  e->reset();
  e->layer2_on = c.layer2;
  for (std::size_t layer = 0; layer < 2; ++layer) e->synth(layer).keep_block_params = keep;
  e->note_on(0, 48, 0.8f);
  e->note_on(0, 55, 0.6f);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr std::size_t FRAMES = 512;  // the checked builds run the engine many times slower
#else
  constexpr std::size_t FRAMES = 3072;
#endif
  std::vector<std::uint32_t> bits;
  std::vector<float> l(c.block), r(c.block);
  std::size_t call = 0;
  // The last call may run past FRAMES: blocks of 7 take 439 calls and give 3073 frames. Both
  // renders overrun alike, so their sizes still match.
  for (std::size_t done = 0; done < FRAMES; done += c.block, ++call) {
    // The change comes just before the block, so parameters kept from the previous call are
    // already out of date when it is rendered.
    c.change(*e, call);
    e->process_block(l, r);
    for (std::size_t i = 0; i < c.block; ++i) {
      bits.push_back(std::bit_cast<std::uint32_t>(l[i]));
      bits.push_back(std::bit_cast<std::uint32_t>(r[i]));
    }
  }
  return bits;
}

TEST(KeptBlockParams, EveryChangeBetweenBlocksIsHeardAsWhenBuiltEachBlock) {
  dsp_test::FlushToZero ftz;
  const Case cases[] = {
      {"nothing moves", 256, false, [](engine::Engine&, std::size_t) {}},
      {"cutoff every call", 7, false,
       [](engine::Engine& e, std::size_t k) { e.set_param(row(0, id::CUTOFF), 300.0f + static_cast<float>(k * 37 % 4000)); }},
      {"resonance now and then", 61, true,
       [](engine::Engine& e, std::size_t k) {
         // Changes at calls 3, 8, 13 and so on, to 0.2 at odd calls and 0.8 at even ones, with
         // unchanged calls between.
         if (k % 5 == 3) e.set_param(row(1, id::RESONANCE), k % 2 ? 0.2f : 0.8f);
       }},
      {"slot depth", 32, false,
       [](engine::Engine& e, std::size_t k) { e.synth(0).slots[1].depth = k % 3 ? 0.5f : -0.25f; }},
      {"slot switched and rerouted", 32, false,
       [](engine::Engine& e, std::size_t k) {
         // Eight calls make a cycle: two on to Cutoff, two off, two on to Pitch, two off. Calls 4
         // and 0 change the destination and switch the slot on at once.
         auto& s = e.synth(0).slots[4];
         s.depth = 0.7f;
         s.source = ModSource::Lfo2;
         s.on = k % 4 < 2;
         s.dest = k % 8 < 4 ? ModDest::Cutoff : ModDest::Pitch;
       }},
      {"an Amp entry switched", 32, false,
       [](engine::Engine& e, std::size_t k) {
         auto& s = e.synth(0).slots[6];
         s = {.depth = -0.5f, .dest = ModDest::Amp, .source = ModSource::Velocity, .on = k % 6 < 3};
       }},
      {"pitch bend", 13, false, [](engine::Engine& e, std::size_t k) { e.synth(0).pitch_bend = k % 6 ? 0.0f : 0.3f; }},
      {"mod wheel to cutoff", 32, false,
       [](engine::Engine& e, std::size_t k) {
         // The slot is rewritten with the same values each call; only the wheel moves, from 0 to 1
         // in eighths and back to 0 on every ninth call.
         auto& s = e.synth(0).slots[5];
         s = {.depth = 1.0f, .dest = ModDest::Cutoff, .source = ModSource::ModWheel, .on = true};
         e.synth(0).mod_wheel = static_cast<float>(k % 9) / 8.0f;
       }},
      {"tempo with a synced LFO 1", 32, false,
       [](engine::Engine& e, std::size_t k) {
         // Sync is set again to the same value, so after the first call only the tempo changes.
         e.set_param(row(0, id::LFO1_SYNC), 1.0f);
         e.set_tempo(k % 3 ? 120.0f : 90.0f);
       }},
      {"LFO 2 rate to cutoff", 32, false,
       [](engine::Engine& e, std::size_t k) {
         e.synth(0).slots[5] = {.depth = 0.8f, .dest = ModDest::Cutoff, .source = ModSource::Lfo2, .on = true};
         e.set_param(row(0, id::LFO2_RATE), k % 3 ? 7.0f : 19.0f);
       }},
      {"tempo with a synced LFO 2", 29, true,
       [](engine::Engine& e, std::size_t k) {
         for (std::size_t layer = 0; layer < 2; ++layer) {
           e.synth(layer).slots[5] = {.depth = 0.8f, .dest = ModDest::Cutoff, .source = ModSource::Lfo2, .on = true};
           e.set_param(row(layer, id::LFO2_SYNC), 1.0f);
         }
         e.set_tempo(k % 4 ? 174.0f : 61.0f);
       }},
      {"quality switches the factor", 61, false,
       [](engine::Engine& e, std::size_t k) { e.set_param(row(0, id::QUALITY), k % 4 == 2 ? 1.0f : 0.0f); }},
      {"stack width and a new note", 64, false,
       [](engine::Engine& e, std::size_t k) {
         // In the full run this acts at calls 5, 15, 25, 35 and 45, with width 2 and 0 in turn.
         // The new note arrives in the same call as the new width.
         if (k % 10 != 5) return;
         e.set_param(row(0, id::STACK_WIDTH), k % 20 == 5 ? 2.0f : 0.0f);
         e.note_on(0, static_cast<std::uint8_t>(60 + k % 7), 0.7f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint32_t> built = render(c, false);
    const std::vector<std::uint32_t> kept = render(c, true);
    ASSERT_EQ(built.size(), kept.size());
    // The size stands for "no difference", and the search stops at the first one. With blocks of
    // 32, word 130 is the left sample of frame 65, in call 2.
    std::size_t first = built.size();
    for (std::size_t i = 0; i < built.size() && first == built.size(); ++i)
      if (built[i] != kept[i]) first = i;
    EXPECT_EQ(first, built.size()) << "first differing word " << first << " of " << built.size();
  }
}

}  // namespace
