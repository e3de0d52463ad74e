#pragma once
// A layer's arpeggiator: while "Arp" is on the engine core hands the layer's key presses
// here, and the arpeggiator plays the held keys one at a time on a grid of steps
// measured in beats (quarter notes), through a note callback that starts and releases
// notes on the layer.
//
// Step k starts at beat (k + s_k) × length + origin, s_k being the swing (in steps) for
// odd k and 0 for even k; its note sounds for gate × (start of k + 1 − start of k).
// The origin is 0 while the transport plays (the song's grid) and the beat of the first
// key press otherwise. Step indices are signed: the search for the next step starts one
// step before the current one, which is −1 at a free-running key press.
//
// Threads: everything on the audio thread (the engine builds it on the main thread).
// Fixed arrays only: nothing allocates, locks or throws; the callback is called inline.

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>

#include "qel7t-engine/qel_core_app/param_desc.h"
#include "qel7t/rows.h"
#include "quillframe-core/function_ref.h"

namespace qel7t_engine::arp {

// One packed note event: bit 0 set for a release, bits 8-15 the channel, bits 16-23
// the key, bits 32-63 the velocity's f32 bits (0 for a release).
using NoteCallback = quillframe_core::FunctionRef<void(std::uint64_t)>;

inline constexpr std::uint64_t play_event(std::uint8_t channel, std::uint8_t key, float velocity) {
  return (std::uint64_t{std::bit_cast<std::uint32_t>(velocity)} << 32) |
         (std::uint64_t{key} << 16) | (std::uint64_t{channel} << 8);
}
inline constexpr std::uint64_t release_event(std::uint8_t channel, std::uint8_t key) {
  return (std::uint64_t{key} << 16) | (std::uint64_t{channel} << 8) | 1u;
}

struct NoteEvent {
  bool release;
  std::uint8_t channel;
  std::uint8_t key;
  float velocity;

  static constexpr NoteEvent unpack(std::uint64_t e) {
    return {(e & 1u) != 0, static_cast<std::uint8_t>(e >> 8), static_cast<std::uint8_t>(e >> 16),
            std::bit_cast<float>(static_cast<std::uint32_t>(e >> 32))};
  }
};

// The seven parameters in field order (the product's rows of each layer keep it).
using qel7t::ArpField;
inline constexpr std::size_t ARP_FIELDS = qel7t::ARP_ROWS;

namespace detail {
inline constexpr std::string_view MODE_LABELS[] = {"Up", "Down", "Up/Down", "Random", "Played"};
inline constexpr std::string_view OCTAVE_LABELS[] = {"1", "2", "3", "4"};
inline constexpr std::string_view RATE_LABELS[] = {"1/4", "1/8", "1/8T", "1/16", "1/16T", "1/32"};
}  // namespace detail

using qel_core_app::ParamDesc;
using qel_core_app::ParamKind;

// kind, centre, unit, labels, key, name, min, max, default
inline constexpr std::array<ParamDesc, ARP_FIELDS> ARP_PARAMS = {{
    {ParamKind::toggle, 0.0f, {}, {}, "arp_on", "Arp", 0.0f, 1.0f, 0.0f},
    {ParamKind::toggle, 0.0f, {}, {}, "arp_hold", "Arp Hold", 0.0f, 1.0f, 0.0f},
    {ParamKind::choice, 0.0f, {}, detail::MODE_LABELS, "arp_mode", "Arp Mode", 0.0f, 4.0f, 0.0f},
    {ParamKind::choice, 0.0f, {}, detail::OCTAVE_LABELS, "arp_octaves", "Arp Octaves", 0.0f, 3.0f,
     0.0f},
    {ParamKind::choice, 0.0f, {}, detail::RATE_LABELS, "arp_rate", "Arp Rate", 0.0f, 5.0f, 3.0f},
    {ParamKind::linear, 0.0f, "%", {}, "arp_gate", "Arp Gate", 5.0f, 100.0f, 50.0f},
    {ParamKind::linear, 0.0f, "%", {}, "arp_swing", "Arp Swing", 0.0f, 50.0f, 0.0f},
}};

// Step lengths in beats, by "Arp Rate".
inline constexpr std::array<float, 6> ARP_RATES = {1.0f,  0.5f,        1.0f / 3.0f,
                                                   0.25f, 1.0f / 6.0f, 0.125f};

enum class ArpMode : std::uint8_t { Up = 0, Down = 1, UpDown = 2, Random = 3, Played = 4 };

class Arp {
 public:
  static constexpr std::size_t MAX_HELD = 32;
  // Seed of the Random order's xorshift32.
  static constexpr std::uint32_t RANDOM_SEED = 0x9E3779B9u;

  // Off, hold off, Up, one octave, "1/16", gate 0.5, no swing, no keys, idle.
  Arp() = default;

  // A parameter value, clamped to its row's range. Switching "Arp" off releases the
  // sounding note through `callback` and forgets the keys; a new "Arp Rate" moves a
  // pending step onto the new grid from `beat` without restarting the pattern.
  void set(ArpField field, float value, NoteCallback callback, double beat);

  // A key pressed while the arpeggiator is on. The first key of an idle arpeggiator
  // sets the grid's origin (0 while `playing`, else `beat`) and its first step. With
  // hold on and every held key up, the key starts a new chord. A 33rd key is ignored.
  void key_down(std::uint8_t channel, std::uint8_t key, bool playing, float velocity, double beat);

  // Marks a held key as up; false when the arpeggiator does not hold it down (the key
  // then belongs to the layer's voices). The caller then calls `retain_down` unless
  // hold is on.
  bool key_up(std::uint8_t channel, std::uint8_t key);

  // Drops the keys that are up; with none left the arpeggiator goes idle (a sounding
  // note still ends at its own end).
  void retain_down();

  // Plays the note ends and the step due at `now`. Only the latest due step plays, so
  // a long jump of `now` costs one step.
  void advance(NoteCallback callback, double now);

  // The transport started or jumped to `beat`: the grid follows the song again
  // (origin 0), a pending step moves to the first step at or after `beat`, and a note
  // that would sound past the next step ends at `beat`.
  void resync(double beat);

  // Releases the sounding note through `callback`, then forgets keys and steps.
  void clear(NoteCallback callback);
  // Forgets keys, steps and the sounding note without a callback (the voices are
  // being reset with it).
  void reset();

  bool on() const { return on_; }
  bool hold() const { return hold_; }
  // A next step is pending.
  bool running() const { return next_step_.has_value(); }
  bool sounding() const { return sounding_.has_value(); }
  // The beat of the next step or note end, whichever comes first; infinity when
  // neither is pending.
  double next_event() const;
  double step_length() const { return step_length_; }

 private:
  struct Held {
    float velocity;
    std::uint8_t channel;
    std::uint8_t key;
    bool down;
  };
  struct Sounding {
    double end;
    std::uint8_t channel;
    std::uint8_t note;
  };

  double step_start(std::int64_t k) const;
  std::int64_t first_step_from(double beat) const;
  void rebuild_order();
  std::uint64_t pick_index(std::uint64_t c, std::uint64_t n, std::uint64_t period);
  void play_step(std::int64_t k, NoteCallback callback);
  void forget();

  std::optional<std::int64_t> next_step_;
  std::optional<Sounding> sounding_;
  std::array<Held, MAX_HELD> held_{};
  double step_length_ = 0.25;
  double gate_ = 0.5;
  double swing_ = 0.0;
  std::size_t held_count_ = 0;
  std::array<std::uint8_t, MAX_HELD> order_{};  // held indices sorted by key
  double origin_ = 0.0;
  std::uint64_t position_ = 0;
  std::optional<std::uint64_t> last_random_;
  std::uint32_t random_state_ = RANDOM_SEED;
  bool on_ = false;
  bool hold_ = false;
  ArpMode mode_ = ArpMode::Up;
  std::uint8_t octaves_ = 1;
};

}  // namespace qel7t_engine::arp
