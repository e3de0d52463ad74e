/*
 * Plays one layer: notes become voices, voices start lanes in the four banks, and each control
 * block is rendered from those banks into a stereo pair. A block first moves LFO 2, then settles
 * the block parameters and level glides, lets each bank render its sources, filters the active
 * banks together and mixes them out. Parameter records and LFO settings are kept between blocks
 * and reused while the values are marked as held, so a change to `values` under that mark would go
 * unheard.
 */
#include "qel7t-engine/synth.h"

#include <quillframe-bridge/check.h>
#include <quillframe-core/num.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "qel7t-engine/gain_glide.h"
#include "qel7t-engine/qel_dsp/ladder.h"
#include "qel7t-engine/sync.h"

namespace qel7t_engine::synth {
namespace {

namespace id = params::id;

std::int64_t rounded(float v) { return quillframe_core::round_to<std::int64_t>(v); }

std::array<bank::RenderBank, BANKS> make_banks(const std::array<std::uint64_t, 5>& seeds, float fs) {
  return {bank::RenderBank(seeds[0], fs), bank::RenderBank(seeds[1], fs), bank::RenderBank(seeds[2], fs),
          bank::RenderBank(seeds[3], fs)};
}

}  // namespace

// Seeds 0 to 3 go to the banks and seed 4 to LFO 2, where the forced low bit keeps the generator
// from sticking at zero. The control rate is one tick per 32 frames, 1500 Hz at 48 kHz, and the
// first increment stands for 1 Hz. `block_` is built from `values`, `slots` and `voices`, so those
// members must be declared before it.
Synth::Synth(const Slots& initial_slots, const Values& initial_values, const std::array<std::uint64_t, 5>& seeds,
             float fs)
    : banks(make_banks(seeds, fs)),
      slots(initial_slots),
      values(initial_values),
      lfo2_rng(seeds[4] | 1u),
      control_rate(fs * 0.03125f),
      lfo2_inc(32.0f / fs),
      sample_rate(fs),
      level_coef_(gain_glide::coef(fs)),
      block_(BlockParams::from_layer(values, slots, voices, {})) {
  apply_envelopes();
}

[[gnu::always_inline]] inline BlockParams& Synth::block_params(const LayerControls& controls) {
  // Bit for bit, what `from_layer` reads; LFO 2's output is the one field that moves
  // from block to block, and goes in as it is.
  const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
  // Comparing bits lets a NaN match itself, where a float comparison would force a rebuild on
  // every block; 0 and -0 count as different.
  const std::array<std::uint32_t, 5> scalars = {bits(controls.pitch_bend), bits(controls.mod_wheel),
                                                bits(controls.tempo_bpm), bits(controls.sample_rate),
                                                bits(voices.stack_gain)};
  // Held values compared already and the same controls: the kept record as it is.
  if (values_held_ && held_compared_ && block_known_ && keep_block_params && controls.factor == block_factor_ &&
      scalars == block_scalars_) {
    block_.lfo2 = controls.lfo2;
    // The pointer belongs to the previous block's glide; the caller sets a new one after this
    // returns.
    block_.level_frames = nullptr;
    return block_;
  }
  return compare_block_params(controls, scalars);
}

BlockParams& Synth::compare_block_params(const LayerControls& controls, const std::array<std::uint32_t, 5>& scalars) {
  static_assert(sizeof(MatrixSlot) == sizeof(float) + 8, "slots compared bytewise hold no padding");
  // Held values compared once already match the kept record: it was made of them then,
  // or they were found equal to what it was made of.
  const bool compared = values_held_ && held_compared_;
  // `block_known_` comes first, since before the first build there is no snapshot to compare with.
  // The bytewise comparison of values and slots is the costly part and is skipped once it has been
  // done under the current hold.
  const bool same = block_known_ && keep_block_params && controls.factor == block_factor_ &&
                    scalars == block_scalars_ &&
                    (compared || (std::memcmp(values.data(), block_values_.data(), sizeof(Values)) == 0 &&
                                  std::memcmp(slots.data(), block_slots_.data(), sizeof(Slots)) == 0));
  held_compared_ = values_held_;
  if (!same) {
    // The record and the copies of its inputs are replaced together; a copy left behind would make
    // a later block accept a stale record.
    block_ = BlockParams::from_layer(values, slots, voices, controls);
    block_values_ = values;
    block_slots_ = slots;
    block_scalars_ = scalars;
    block_factor_ = controls.factor;
    block_known_ = true;
  }
  if (!compared) block_.slots = slots;  // this layer's own, should the layer have been copied
  block_.lfo2 = controls.lfo2;
  block_.level_frames = nullptr;
  return block_;
}

voice::StackParams Synth::stack_params() const {
  auto value = [&](params::ParamId p) { return values[p.index()]; };
  voice::StackParams p;
  p.mode = rounded(value(id::VOICE_MODE)) != 0 ? voice::VoiceMode::solo : voice::VoiceMode::poly;
  // Limiting before the cast keeps a stray value from becoming an enumerator that does not exist.
  const std::int64_t d = std::clamp<std::int64_t>(rounded(value(id::STACK_DISTRIB)), 0, 2);
  p.distribution = static_cast<voice::Distribution>(d);
  const std::int64_t width = std::clamp<std::int64_t>(rounded(value(id::STACK_WIDTH)), 0, 5);
  // Widths 0 to 5 give 1, 2, 4, 8, 16 or 32 voices per note.
  p.count = std::uint64_t{1} << width;
  p.detune = value(id::UNISON_DETUNE);
  p.phase = value(id::STACK_PHASE);
  p.legato = value(id::LEGATO) >= 0.5f;
  return p;
}

void Synth::note_on(std::uint8_t channel, std::uint8_t key, float velocity) {
  fire(voices.note_on_stack(channel, key, stack_params(), velocity));
}

void Synth::fire(const voice::FireList& list) {
  // Every note call of the voices ends here, legato moves too, which start no lane.
  for (bank::RenderBank& b : banks) b.voices_moved = true;
  auto value = [&](params::ParamId p) { return values[p.index()]; };
  const bank::LaneStart start{
      .lfo1_free = value(id::LFO1_FREE_RUN) >= 0.5f,
      .osc1_free = value(id::OSC1_FREE_RUN) >= 0.5f,
      .osc2_free = value(id::OSC2_FREE_RUN) >= 0.5f,
      .lfo1_shape = static_cast<std::uint8_t>(std::clamp<std::int64_t>(rounded(value(id::LFO1_SHAPE)), 0, 5)),
  };
  for (const voice::FireEntry& e : list) {
    // An index out of range is skipped, as it would reach past the banks; the rest of the list
    // still starts.
    if (!quillframe_bridge::check::holds(e.voice < voice::VOICES, "voice index below 32")) continue;
    const std::optional<float> phase = e.random_phase ? std::optional<float>(e.start_phase) : std::nullopt;
    // Voices are numbered through the banks in order: with eight lanes to a bank, voice 13 is lane
    // 5 of bank 1. An empty `phase` tells the lane that no random start was drawn.
    banks[e.voice / voice::BANK_LANES].trigger_lane(e.voice % voice::BANK_LANES, start, phase);
  }
}

// Passes the same two envelopes and the drift to every bank. Rendering here does not call this, so
// after a change to these values it has to be called again.
void Synth::apply_envelopes() {
  auto value = [&](params::ParamId p) { return values[p.index()]; };
  const bank::EnvelopeSettings e1{value(id::ENV1_ATTACK), value(id::ENV1_DECAY), value(id::ENV1_SUSTAIN),
                                  value(id::ENV1_RELEASE)};
  const bank::EnvelopeSettings e2{value(id::ENV2_ATTACK), value(id::ENV2_DECAY), value(id::ENV2_SUSTAIN),
                                  value(id::ENV2_RELEASE)};
  using qel_dsp::adsr::Shape;
  const Shape s1 = rounded(value(id::ENV1_SHAPE)) != 0 ? Shape::Exponential : Shape::Linear;
  const Shape s2 = rounded(value(id::ENV2_SHAPE)) != 0 ? Shape::Exponential : Shape::Linear;
  for (bank::RenderBank& b : banks) b.set_envelopes(e1, s1, e2, s2, value(id::MASTER_DRIFT));
}

void Synth::draw_lfo2() {
  lfo2_rng ^= lfo2_rng << 13;
  lfo2_rng ^= lfo2_rng >> 7;
  lfo2_rng ^= lfo2_rng << 17;
  // Read as signed and scaled by 2^-63, the state spans -1 to 1; a state of 2^62 gives 0.5.
  lfo2_held = static_cast<float>(static_cast<std::int64_t>(lfo2_rng)) * 0x1p-63f;
}

std::int64_t Synth::lfo2_shape() const {
  return std::clamp<std::int64_t>(rounded(values[id::LFO2_SHAPE.index()]), 0, 5);
}

float Synth::lfo2_output() const {
  const float p = lfo2_phase;
  // The kept shape counts only under a hold and once it has been filled in; -1 or any other
  // negative value means not yet.
  switch (values_held_ && held_lfo2_shape_ >= 0 ? held_lfo2_shape_ : lfo2_shape()) {
    case 0: {
      // A parabola close to a sine: p = 0.25 gives 1, 0.5 gives 0 and 0.75 gives -1. The second
      // line bends it nearer to the sine and vanishes at those points.
      const float t = 16.0f * (p - 0.5f) * (std::fabs(p - 0.5f) - 0.5f);
      return t + 0.225f * t * (std::fabs(t) - 1.0f);
    }
    case 1: return 1.0f - 4.0f * std::fabs(p - 0.5f);
    case 2: return 2.0f * p - 1.0f;
    case 3: return 1.0f - 2.0f * p;
    case 4: return p < 0.5f ? 1.0f : -1.0f;
    // Shape 5 is the random one, constant between draws.
    default: return lfo2_held;
  }
}

const LevelFrames* Synth::glide_levels(const BlockParams& block, std::size_t frames, bool silent) {
  const std::array<float, 4> target = {block.osc1_level, block.osc2_level, block.sub_level, block.noise_level};
  // The first block and a silent layer jump straight to the target, so a new note does not begin
  // with a fade from levels set long before.
  if (!levels_known_ || silent) levels_ = target;
  levels_known_ = true;
  // Compared bit for bit: a held level, even one that is not a number, takes the path
  // of a block without a glide.
  if (std::bit_cast<std::array<std::uint32_t, 4>>(levels_) == std::bit_cast<std::array<std::uint32_t, 4>>(target))
    return nullptr;
  // The returned pointer refers to this member, so its contents last only until the next gliding
  // block.
  LevelFrames& out = level_frames_;
  const std::array<std::array<float, LevelFrames::FRAMES>*, 4> rows = {&out.osc1, &out.osc2, &out.sub, &out.noise};
  std::array<bool, 4> heard{};
  for (std::size_t f = 0; f < std::min(frames, LevelFrames::FRAMES); ++f)
    for (std::size_t k = 0; k < 4; ++k) {
      levels_[k] = gain_glide::step(levels_[k], target[k], level_coef_);
      (*rows[k])[f] = levels_[k];
      // A level on its way to zero still counts as heard if any frame is non-zero; judging by the
      // target would cut the fade short.
      heard[k] = heard[k] || levels_[k] != 0.0f;
    }
  out.osc1_heard = heard[0];
  out.osc2_heard = heard[1];
  out.sub_heard = heard[2];
  out.noise_heard = heard[3];
  return &out;
}

// Both spans hold oversampled samples, so 64 samples at factor 2 make 32 frames. Returns false
// when no bank rendered anything, which tells the caller there is no output to use.
bool Synth::render_control_block(std::span<float> left, std::span<float> right, std::optional<float> linked_phase,
                                 std::uint64_t factor, GainedMix* gained) {
  // The factor is 2, 4 or 8: a shift, not a division, every block.
  const std::size_t frames = std::has_single_bit(factor) ? left.size() >> std::countr_zero(factor)
                             : factor == 0               ? 0
                                                         : left.size() / static_cast<std::size_t>(factor);
  if (linked_phase) {
    float p = *linked_phase;
    p = std::isfinite(p) ? p - std::floor(p) : 0.0f;
    // A tiny negative phase such as -1e-9 rounds to exactly 1 after the floor, which is outside
    // [0, 1).
    if (p >= 1.0f) p = 0.0f;
    // A phase lower than the last one is taken as a wrap, the moment for a new random value. This
    // must come before the old phase is overwritten.
    if (lfo2_phase > p) draw_lfo2();
    lfo2_phase = p;
  } else {
    // While the values are held only the tempo can move the rate.
    if (!(keep_block_params && values_held_ && held_lfo2_inc_ &&
          std::bit_cast<std::uint32_t>(tempo) == std::bit_cast<std::uint32_t>(lfo2_inc_tempo_))) {
      const float rate = std::clamp(sync::lfo_rate_hz(values, id::LFO2_RATE, id::LFO2_SYNC, tempo), 0.001f, 40.0f);
      lfo2_inc = rate / control_rate;
      held_lfo2_inc_ = values_held_;
      lfo2_inc_tempo_ = tempo;
    }
    // One increment per 32 frames: LFO speed must not follow the host's block size.
    lfo2_phase += lfo2_inc * (static_cast<float>(frames) / 32.0f);
    if (lfo2_phase >= 1.0f) {
      lfo2_phase -= 1.0f;
      draw_lfo2();
    }
  }

  // No voice sounding and no note waiting: every bank takes its idle step, so only the
  // clocks move on and nothing is rendered.
  const bool silent = is_silent();
  if (silent && std::all_of(banks.begin(), banks.end(), [](const bank::RenderBank& b) { return b.idle() && !b.force_per_frame; })) {
    // Levels follow the values during rest, so the next note starts at the current setting without
    // a glide.
    levels_ = {values[id::OSC1_LEVEL.index()], values[id::OSC2_LEVEL.index()], values[id::SUB_LEVEL.index()],
               values[id::NOISE_LEVEL.index()]};
    levels_known_ = true;
    const RestParams rest = RestParams::from_layer(values, {.tempo_bpm = tempo, .factor = factor, .sample_rate = sample_rate});
    for (bank::RenderBank& b : banks) b.rest(rest, left.size());
    return false;
  }

  // Filled in before `lfo2_output` runs just below, which then skips the rounding for the rest of
  // the hold.
  if (values_held_ && held_lfo2_shape_ < 0) held_lfo2_shape_ = lfo2_shape();
  const LayerControls controls{.lfo2 = lfo2_output(),
                               .pitch_bend = pitch_bend,
                               .mod_wheel = mod_wheel,
                               .tempo_bpm = tempo,
                               .factor = factor,
                               .sample_rate = sample_rate};
  BlockParams& block = block_params(controls);
  // Must follow `block_params`, which clears the pointer and supplies the target levels.
  block.level_frames = glide_levels(block, frames, silent);

  std::array<qel_dsp::ladder::LadderBlock, BANKS> ladders;
  std::array<bool, BANKS> active{};
  std::size_t count = 0;
  for (std::size_t b = 0; b < BANKS; ++b) {
    // Active banks are packed at the front of `ladders`: if only banks 1 and 3 sound, they take
    // entries 0 and 1, while `active` still records which banks they were.
    active[b] = banks[b].render_sources(block, bank_voices(voices, b), left.size());
    // Made in its place: a copy of the returned record reads back, sixteen bytes at a
    // time, what was just stored eight at a time.
    if (active[b]) ::new (static_cast<void*>(&ladders[count++])) qel_dsp::ladder::LadderBlock(banks[b].ladder_block());
  }
  if (count == 0) return false;
  const auto response = qel_dsp::ladder::response_of(block.filter_mode, block.slope_24 ? 1 : 0);
  // With a single bank at factor 2, filter and mix can run in one pass. If that pass reports
  // false, the general path below does the work.
  if (count == 1 && gained && factor == 2) {
    // `ladders[0]` does not say which bank it came from, so the first set flag is looked up; count
    // == 1 guarantees there is one.
    const bank::RenderBank& rb = banks[static_cast<std::size_t>(std::find(active.begin(), active.end(), true) - active.begin())];
    const qel_dsp::mix_tail::MixTail tail{.amp = rb.block_amp.data()->data(),
                                        .pan_left = rb.block_pan_l.data()->data(),
                                        .pan_right = rb.block_pan_r.data()->data(),
                                        .left = left.data(),
                                        .right = right.data(),
                                        .out = gained->out};
    gained->mixed = qel_dsp::mix_tail::process_and_mix(response, rb.block_frames, ladders[0], tail, mix_work_);
    if (gained->mixed) return true;
  }
  // All active banks are filtered together before any is mixed, since `mix_out` needs the finished
  // filter output.
  qel_dsp::ladder::process_banks(response, static_cast<std::size_t>(factor), std::min(frames, bank::RenderBank::MAX_FRAMES),
                                 std::span(ladders.data(), count));
  for (std::size_t b = 0; b < BANKS; ++b)
    if (active[b]) banks[b].mix_out(left, right);
  return true;
}

}  // namespace qel7t_engine::synth
