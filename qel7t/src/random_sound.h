#pragma once
// The working record of one random build and the draws the recipes are written in.
//
// Every draw is one generator step. Arithmetic is 32-bit float, one operation at a time
// in the written order, constants as the nearest float: a recipe must never put two
// draws in one expression (C++ leaves the order of arguments open), so each draw that
// feeds another is taken into a named value first.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "qel7t-engine/params.h"
#include "qel7t-engine/qel_core_matrix/slot.h"
#include "qel7t/rows.h"
#include "quillframe/random.h"

namespace qel7t::random {

using quillframe::random::Rng;
using quillframe::random::Weighted;
namespace id = qel7t_engine::params::id;
using qel7t_engine::params::ParamId;

// Label positions of the rows the recipes write.
namespace label {
inline constexpr float SINE = 0, TRIANGLE = 1, SAW = 2, PULSE = 3;
inline constexpr float OFF = 0, SYNC = 1, FM = 2, RING_1 = 3, RING_2 = 4;
inline constexpr float LP = 0, HP = 1, BP = 2, NOTCH = 3;
inline constexpr float LIN_SHAPE = 0, EXP_SHAPE = 1;
inline constexpr float LFO_SINE = 0, LFO_TRI = 1, LFO_SAW_UP = 2, LFO_SAW_DOWN = 3, LFO_SQUARE = 4,
                       LFO_SAMPLE_HOLD = 5;
inline constexpr float POLY = 0, SOLO = 1;
}  // namespace label

// Matrix sources and destinations are the engine's; a slot row stores their numbers.
using qel7t_engine::qel_core_matrix::slot::ModDest;
using qel7t_engine::qel_core_matrix::slot::ModSource;
inline float row_value(ModSource s) { return static_cast<float>(s); }
inline float row_value(ModDest d) { return static_cast<float>(d); }

// Matrix curves by label position.
namespace curve {
inline constexpr std::uint8_t LIN = 0, EXP = 1, LOG = 2, BIPOLAR = 3;
}

// A candidate route: the depth's range, curve, destination, source, and whether the
// depth's sign is drawn.
struct Route {
  float min;
  float max;
  std::uint8_t curve;
  ModDest dest;
  ModSource source;
  std::uint8_t flip;
};

// An oscillator 2 interval, or an octave jump with semitones.
struct Interval {
  std::int8_t octaves;
  std::int8_t semitones;
};

class Sound {
 public:
  Sound(std::size_t layer, std::vector<float> values, Rng& rng);

  std::vector<float> take_values() { return std::move(values_); }
  std::span<const float> values() const { return values_; }

  // Rows of the layer.
  float& at(ParamId p);
  // Slot 1..16 of the layer's matrix.
  float& slot_row(std::uint32_t slot, SlotField field);
  float& slot_depth(std::uint32_t slot);
  float& arp(ArpField field);

  // Draws.
  float u() { return rng_.fraction(); }
  float uniform(float lo, float hi) {
    const float x = u();
    return x * (hi - lo) + lo;
  }
  // x·u.
  float times_u(float x) { return u() * x; }
  float jitter(float x);
  bool chance(float p) { return p > u(); }
  std::uint64_t index(std::uint64_t n) { return rng_.next() % n; }
  float fresh(float lo, float hi);
  template <class T>
  T pick(std::initializer_list<Weighted<T>> pairs) {
    return rng_.pick(pairs);
  }
  template <class T>
  T pick(std::span<const Weighted<T>> pairs) {
    return rng_.pick(pairs);
  }

  // Oscillator `osc` (1 or 2): a pulse width of 0.2 to 0.5 when its wave is Pulse,
  // else no draw.
  void pulse_width(int osc);
  // One route drawn from `rows`: which row, then its depth.
  void extra_route(std::span<const Route> rows);
  void extra_route(std::initializer_list<Route> rows) {
    extra_route(std::span<const Route>(rows.begin(), rows.size()));
  }

  // The operations of the recipes.
  void osc2_interval(std::int8_t octaves, std::int8_t semitones, float fine);
  void slot(ModSource source, ModDest dest, std::uint8_t curve, ModSource scale_by, float depth);
  void sync(bool lfo, float amount);
  void cross_mod(float sync_weight, float fm_weight, float ring_weight, bool lfo, float amount);
  void glide(float p, float t_min, float t_max, float p_legato);
  void motion(std::span<const Route> candidates, float amount, float count);
  void motion(std::initializer_list<Route> candidates, float amount, float count) {
    motion(std::span<const Route>(candidates.begin(), candidates.size()), amount, count);
  }
  void vibrato(bool mod_wheel, float depth, float rate_min, float rate_max, float delay);
  void voicing(float voice, std::initializer_list<Weighted<float>> widths, float amount);

 private:
  std::int8_t osc1_octave_offset();

  std::size_t layer_;
  std::vector<float> values_;
  Rng& rng_;
  std::uint32_t next_slot_ = 3;
};

// The product row of a layer parameter: clap_id_of, looked up once.
std::uint64_t row_of(std::size_t layer, ParamId p);

// No draws.
inline float lerp(float lo, float hi, float t) { return t * (hi - lo) + lo; }
float expmap(float lo, float hi, float t);
// The nearest whole number, halves away from zero (add 0.49999997 with the value's sign,
// then truncate), limited to lo..hi (lo not negative).
std::uint32_t nearest_within(float v, float lo, float hi);
// 2^x, 10^x and pow in 32-bit floats.
float exp2_f(float x);
float exp10_f(float x);
float pow_f(float x, float y);

// The eleven recipes, in category order.
void bass(Sound& s);
void pluck(Sound& s);
void brass(Sound& s);
void lead(Sound& s);
void pad(Sound& s);
void keys(Sound& s);
void bell(Sound& s);
void poly(Sound& s);
void fx(Sound& s);
void strings(Sound& s);
void arp(Sound& s);

}  // namespace qel7t::random
