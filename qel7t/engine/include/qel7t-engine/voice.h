#pragma once
// Which of a layer's 32 voices play a note.
//
// A note starts a unison stack of 1 to 32 voices, each with its own position in the
// stack, detune and start phase. Poly takes free voices first and then steals whole
// stacks of older notes (released before held, oldest first). Solo always plays voices
// 0 upwards, remembers the keys still down and, with legato, glides without restarting.
//
// The allocator only writes the voice arrays and returns the voices to start; the layer
// starts their lanes. Fields are parallel arrays so that render bank b reads the eight
// consecutive elements 8b to 8b + 7 of each (`bank_slice`); the bank clears `alive`
// when a voice has died away.
//
// Threads: audio thread only. Fixed arrays; nothing allocates. The generators start at
// fixed seeds, so a performance replays with the same random values.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "tarsen-dsp/xorshift.h"

namespace qel7t_engine::voice {

inline constexpr std::size_t VOICES = 32;
inline constexpr std::size_t BANK_LANES = 8;
inline constexpr std::size_t MAX_HELD_KEYS = 32;

enum class VoiceMode : std::uint64_t { poly = 0, solo = 1 };
enum class Distribution : std::uint64_t { lin = 0, geo = 1, rnd = 2 };

// A layer's stack settings, built from its values for every call.
struct StackParams {
  VoiceMode mode = VoiceMode::poly;
  Distribution distribution = Distribution::lin;
  // Voices per note: 1, 2, 4, 8, 16 or 32; 0 counts as 1, more than 32 as 32.
  std::uint64_t count = 1;
  // Cents at the stack's outer positions.
  float detune = 0.0f;
  // 0 to 1: how far start phases are randomised.
  float phase = 0.0f;
  bool legato = false;
};

// One voice to start. A single-voice note has no random phase: the layer gives the lane
// its fixed start phase.
struct FireEntry {
  bool random_phase = false;
  float start_phase = 0.0f;
  std::uint8_t voice = 0;
};

// The voices to start, in start order (at most 32).
class FireList {
 public:
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const FireEntry& operator[](std::size_t i) const { return entries_[i]; }
  const FireEntry* begin() const { return entries_.data(); }
  const FireEntry* end() const { return entries_.data() + count_; }
  void push(const FireEntry& e) {
    if (count_ < entries_.size()) entries_[count_++] = e;
  }

 private:
  std::array<FireEntry, VOICES> entries_{};
  std::size_t count_ = 0;
};

// Positions in the stack, -1 to 1; the first n are used.
using StackPositions = std::array<float, VOICES>;

struct Voices {
  static constexpr std::uint64_t NOTE_SEED = 0x1B5EED0199ull;
  static constexpr std::uint64_t PHASE_SEED = 0x1B5EED0242ull;
  static constexpr std::uint64_t SPREAD_SEED = 0x1B5EED0284ull;

  // The mode of the last note-on.
  VoiceMode mode = VoiceMode::poly;
  // Sounding: set at start, cleared by the render bank when the voice has died away.
  std::array<bool, VOICES> alive{};
  // The key (or the pedal, through the engine) still holds the voice.
  std::array<bool, VOICES> gate{};
  std::array<std::uint8_t, VOICES> key{};
  std::array<std::uint8_t, VOICES> channel{};
  // Start order: a larger serial started later.
  std::array<std::uint64_t, VOICES> serial{};
  // All voices started by one note share a group.
  std::array<std::uint32_t, VOICES> group{};
  alignas(32) std::array<float, VOICES> pressure{};
  // A unit draw at each start.
  alignas(32) std::array<float, VOICES> note_random{};
  alignas(32) std::array<float, VOICES> velocity{};
  // Cents: the note's detune times the stack position.
  alignas(32) std::array<float, VOICES> detune{};
  alignas(32) std::array<float, VOICES> stack_pos{};
  // Solo: keys still down, oldest first.
  std::array<std::uint8_t, MAX_HELD_KEYS> held_keys{};
  std::uint64_t held_count = 0;
  std::uint64_t next_serial = 0;
  tarsen_dsp::xorshift::Xorshift64 rng_note{NOTE_SEED};
  tarsen_dsp::xorshift::Xorshift64 rng_phase{PHASE_SEED};
  tarsen_dsp::xorshift::Xorshift64 rng_spread{SPREAD_SEED};
  // 1 / sqrt(stack size) of the last note-on; scales the layer's output.
  float stack_gain = 1.0f;
  std::uint32_t next_group = 0;

  FireList note_on_stack(std::uint8_t channel, std::uint8_t key, const StackParams& params,
                         float velocity);
  // Releases the key's voices; in Solo a release of the top key with others still down
  // returns to the previous key, and only then are there voices to start.
  FireList note_off_stack(std::uint8_t channel, std::uint8_t key, const StackParams& params);
  // Lin: evenly -1 to 1; Geo: the signed square root of Lin; Rnd: a draw per voice.
  // Lin and Geo give 0 for a single voice.
  StackPositions fill_stack_pos(std::size_t n, Distribution distribution);
  // Limited to 0..1, to every sounding voice on the channel.
  void channel_pressure(std::uint8_t channel, float pressure);

 private:
  void start(std::size_t v, std::uint8_t channel, std::uint8_t key, float velocity, float pos,
             std::uint32_t group, bool legato_move, std::size_t n, const StackParams& params,
             FireList& fired);
  void release_key(std::uint8_t channel, std::uint8_t key);
  void push_held(std::uint8_t key);
  void remove_held(std::size_t index);
};

// Bank b's eight elements of a voice field: voices 8b to 8b + 7 in lane order.
template <class T>
std::span<T, BANK_LANES> bank_slice(std::array<T, VOICES>& field, std::size_t bank) {
  return std::span<T, BANK_LANES>(field.data() + BANK_LANES * bank, BANK_LANES);
}
template <class T>
std::span<const T, BANK_LANES> bank_slice(const std::array<T, VOICES>& field, std::size_t bank) {
  return std::span<const T, BANK_LANES>(field.data() + BANK_LANES * bank, BANK_LANES);
}

}  // namespace qel7t_engine::voice
