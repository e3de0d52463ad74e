#pragma once
// What the engine measures for the editor's scope and meters, drained by the adapter
// after every host block.
//
// Threads: everything here runs on the audio thread (the layer renderer and the effects
// chain write, the adapter takes); the meter words and the scope mode are atomics all
// the same and change only by the operations below. Nothing allocates; both records
// have a fixed size and are neither copied nor moved.

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace qel7t_engine::telemetry {

// The samples of the layer the editor shows. The sample with write count c lies at
// c mod SIZE.
class ScopeRing {
 public:
  static constexpr std::size_t SIZE = 8192;
  // Modes: no engine scope, scope layer 1, scope layer 2.
  static constexpr std::uint8_t OFF = 0;
  static constexpr std::uint8_t LAYER1 = 1;
  static constexpr std::uint8_t LAYER2 = 2;

  ScopeRing() = default;
  ScopeRing(const ScopeRing&) = delete;
  ScopeRing& operator=(const ScopeRing&) = delete;

  void write(float sample) {
    samples_[count_ & MASK] = sample;
    ++count_;
  }

  // Total samples written since the last clear.
  std::uint64_t count() const { return count_; }
  // The sample with write count c (meaningful for the last SIZE counts).
  float at(std::uint64_t c) const { return samples_[c & MASK]; }

  std::uint8_t mode() const { return mode_.load(std::memory_order_relaxed); }

  // A changed mode empties the ring and restarts its count, so the editor never shows
  // the other layer's tail. True when the mode changed.
  bool set_mode(std::uint8_t mode) {
    if (mode_.exchange(mode, std::memory_order_relaxed) == mode) return false;
    samples_.fill(0.0f);
    count_ = 0;
    return true;
  }

 private:
  static constexpr std::uint64_t MASK = SIZE - 1;
  static_assert(std::has_single_bit(SIZE));

  std::array<float, SIZE> samples_{};
  std::uint64_t count_ = 0;
  std::atomic<std::uint8_t> mode_{OFF};
};

// Nine words holding f32 bits, 0 at start: four peak pairs (left, right) and the
// deepest gain reduction. Each word keeps the maximum (or, for the gain reduction, the
// minimum) since it was last taken.
class EngineMeters {
 public:
  // Peak pairs.
  static constexpr std::size_t LAYER1 = 0;
  static constexpr std::size_t LAYER2 = 1;
  static constexpr std::size_t DYNAMICS_IN = 2;
  static constexpr std::size_t DYNAMICS_OUT = 3;
  static constexpr std::size_t PAIRS = 4;
  // The gain reduction word, after the pairs.
  static constexpr std::size_t GAIN_REDUCTION = 2 * PAIRS;
  static constexpr std::size_t WORDS = GAIN_REDUCTION + 1;

  EngineMeters() = default;
  EngineMeters(const EngineMeters&) = delete;
  EngineMeters& operator=(const EngineMeters&) = delete;

  // Raises word `word` (0..7; others are ignored) to |peak| when that is larger. 0, infinities and NaN are
  // not written: a meter must not stick at a value no signal can bring back down.
  void raise(std::size_t word, float peak) {
    const float m = std::fabs(peak);
    if (word >= GAIN_REDUCTION || !(m > 0.0f) || std::isinf(m)) return;
    std::atomic<std::uint32_t>& w = words_[word];
    std::uint32_t old = w.load(std::memory_order_relaxed);
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(m);
    while (m > std::bit_cast<float>(old) &&
           !w.compare_exchange_weak(old, bits, std::memory_order_relaxed)) {
    }
  }
  void raise_pair(std::size_t pair, float left, float right) {
    raise(2 * pair, left);
    raise(2 * pair + 1, right);
  }

  // Lowers the gain reduction word to `db` when that is smaller; only a negative,
  // normal value counts (0 means no reduction).
  void lower_gain_reduction(float db) {
    if (!(db < 0.0f) || !std::isnormal(db)) return;
    std::atomic<std::uint32_t>& w = words_[GAIN_REDUCTION];
    std::uint32_t old = w.load(std::memory_order_relaxed);
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(db);
    while (db < std::bit_cast<float>(old) &&
           !w.compare_exchange_weak(old, bits, std::memory_order_relaxed)) {
    }
  }

  // The word's value since the previous take; the word restarts at 0. Words beyond
  // the nine read 0.
  float take(std::size_t word) {
    if (word >= WORDS) return 0.0f;
    return std::bit_cast<float>(words_[word].exchange(0u, std::memory_order_relaxed));
  }
  std::pair<float, float> take_pair(std::size_t pair) {
    return {take(2 * pair), take(2 * pair + 1)};
  }
  float take_gain_reduction() { return take(GAIN_REDUCTION); }

 private:
  std::array<std::atomic<std::uint32_t>, WORDS> words_{};
};

}  // namespace qel7t_engine::telemetry
