#pragma once
// Telemetry words: what the editor shows of the running engine, written by the audio
// thread after each block and read by the editor on its frame tick, without locks.
//
// One region of 4128 + 2F shared words from base b (F = frame capacity in words):
//   b + 0           scope write position (samples written so far, wrapping)
//   b + 1           channel count of the last block (at most 2)
//   b + 2, b + 3    channel peak magnitudes since the last take_peaks
//   b + 4 .. b + 11 engine meter pairs 0..3, magnitudes since the pair was last taken
//   b + 12 .. 27    engine values 0..15, the latest reported
//   b + 28 .. 4123  scope ring of 4096 samples (sample p at b + 28 + p mod 4096)
//   b + 4124        frame sequence (0: none yet; its lowest bit names the latest half)
//   b + 4125        frame capacity F
//   b + 4126 ..     frame half 0 (length word, F payload words), then half 1
// Floats are stored as their bit patterns. Magnitudes are non-negative finite floats, so
// an unsigned maximum of the patterns is the maximum of the magnitudes, and a take
// (exchange with 0) never loses a peak written between two takes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "quillframe-bridge/engine.h"
#include "quillframe-bridge/words.h"

namespace quillframe_bridge::telemetry {

inline constexpr std::size_t SCOPE_LEN = 4096;
inline constexpr std::size_t METER_PAIRS = 4;
inline constexpr std::size_t ENGINE_VALUES = 16;
inline constexpr std::uint32_t MAX_FRAME = 65536;

inline constexpr std::size_t WORD_SCOPE_POS = 0;
inline constexpr std::size_t WORD_CHANNELS = 1;
inline constexpr std::size_t WORD_PEAKS = 2;
inline constexpr std::size_t WORD_METERS = 4;
inline constexpr std::size_t WORD_VALUES = 12;
inline constexpr std::size_t WORD_SCOPE = 28;
inline constexpr std::size_t WORD_FRAME_SEQ = 4124;
inline constexpr std::size_t WORD_FRAME_CAP = 4125;
inline constexpr std::size_t WORD_FRAME = 4126;
// Words of a region without frame payload.
inline constexpr std::size_t REGION_WORDS = 4128;

// The frame capacity of the region at `base`, as both ends compute it: the smaller of
// what fits the slice and what the region's capacity word says.
std::uint32_t frame_capacity(const words::SharedWords& words, std::size_t base);

// The writer. Owned by the engine end of the link; used by one thread at a time (the
// audio thread, or the main thread while the engine end is parked there).
class TelemetryTap {
 public:
  // The slice must hold a whole region at `base`.
  TelemetryTap(words::WordSlice words, std::size_t base);

  // After a processed block: the engine's scope samples (or the mean of the first two
  // channels when it gives none), the channel peaks, meters and values. Allocation-free.
  template <class E>
  void write_block(E& engine, engine::Channels channels) {
    bool supplied = false;
    auto scope_run = [&](std::span<const float> run) {
      supplied = true;
      write_scope(run);
    };
    engine.scope(engine::ScopeSink(scope_run));
    write_channels(channels, supplied);
    auto meter = [this](std::uint32_t i, float a, float b) { write_meter(i, a, b); };
    engine.meters(engine::MeterSink(meter));
    auto value = [this](std::uint32_t i, float v) { write_value(i, v); };
    engine.values(engine::ValueSink(value));
  }

  std::uint32_t frame_capacity() const { return frame_capacity_; }

 private:
  void write_scope(std::span<const float> run);
  void write_channels(engine::Channels channels, bool scope_supplied);
  void write_meter(std::uint32_t i, float a, float b);
  void write_value(std::uint32_t i, float v);

  words::WordSlice words_;
  std::size_t base_;
  std::uint32_t frame_capacity_;
  std::uint32_t scope_pos_;  // samples written so far, wrapping; mirrors word b + 0
  std::uint32_t frame_seq_;  // the sequence a frame writer would continue from
};

struct Peaks {
  std::uint32_t channels = 0;  // at most 2
  float first = 0.0f;
  float second = 0.0f;
  friend bool operator==(const Peaks&, const Peaks&) = default;
};

// The reader. Owned by the editor end of the link; main thread only. Its buffers are
// made by `over` (which allocates); the polls below do not allocate.
class TelemetryReader {
 public:
  // A reader over any word source holding a whole region at `base`.
  static TelemetryReader over(words::ReaderWords words, std::size_t base);

  // Fills `out` oldest sample first; true when the scope moved since the last call.
  bool scope(std::span<float, SCOPE_LEN> out);
  // The channel count and the peaks since the last take; takes them.
  Peaks take_peaks();
  // Meter pair i (0..3) since it was last taken; takes it. (0, 0) for a larger i.
  std::pair<float, float> take_engine_peaks(std::uint32_t i);
  std::array<float, ENGINE_VALUES> engine_values() const;
  // True when a new frame was taken; `frame` then holds its words.
  bool poll_frame();
  std::span<const std::uint32_t> frame() const { return frame_; }
  std::uint32_t frame_capacity() const { return frame_capacity_; }

 private:
  TelemetryReader(words::ReaderWords words, std::size_t base);

  std::vector<std::uint32_t> frame_;    // latest frame taken
  words::ReaderWords words_;
  std::vector<std::uint32_t> scratch_;  // frame copy under way
  std::vector<std::uint32_t> ring_;     // scope ring copy, before reordering
  std::size_t base_;
  std::uint32_t frame_capacity_;
  std::uint32_t scope_seen_ = 0;  // scope position at the last `scope`
  std::uint32_t frame_seen_ = 0;  // sequence of the last frame taken
};

// A zeroed region of 4128 + 2F words at base 0 with its tap and reader. F over
// MAX_FRAME is a programming error (throws std::length_error). Allocates.
std::pair<TelemetryTap, TelemetryReader> telemetry_with_frame(std::uint32_t frame);

}  // namespace quillframe_bridge::telemetry
