#pragma once
// An editor end of the link that plays engine: each `feed` writes one block of telemetry
// as the audio thread would, a full-scale saw into the scope, a level into every meter
// pair and a gain change into the dynamics value. What the editor sends is dropped.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "quillframe-bridge/link.h"
#include "quillframe-bridge/telemetry.h"

namespace qel7t_test {

class FeedingLink final : public quillframe_bridge::link::EngineLink {
 public:
  // Frames per block: 16 ms at 48 kHz, one editor tick's worth.
  static constexpr std::size_t BLOCK = 768;
  // Samples per cycle of the saw.
  static constexpr std::size_t PERIOD = 160;

  void send(const quillframe_bridge::event::EngineEvent&) override {}
  void poll_host(quillframe_bridge::link::HostSink) override {}
  void load(std::span<const float>) override {}
  quillframe_bridge::telemetry::TelemetryReader& telemetry() override { return telemetry_.second; }

  // One block; `level` (0..1) scales every meter so successive blocks can move them.
  void feed(float level = 1.0f) {
    for (std::size_t i = 0; i < BLOCK; ++i) {
      const float ramp = static_cast<float>((phase_ + i) % PERIOD) / static_cast<float>(PERIOD);
      saw_[i] = 2.0f * ramp - 1.0f;
      left_[i] = 0.7f * level * saw_[i];
      right_[i] = 0.5f * level * saw_[i];
    }
    phase_ = (phase_ + BLOCK) % PERIOD;
    Engine engine{saw_, level, gain_change_db, &pairs};
    const std::array<std::span<float>, 2> channels{std::span<float>(left_), std::span<float>(right_)};
    telemetry_.first.write_block(engine, channels);
  }

  // Pair levels: layer 1, layer 2, dynamics in, dynamics out.
  std::array<std::pair<float, float>, 4> pairs = {
      {{0.95f, 0.9f}, {0.35f, 0.3f}, {0.6f, 0.55f}, {0.08f, 0.06f}}};
  float gain_change_db = -6.0f;

 private:
  struct Engine {
    std::span<const float> scope_samples;
    float level;
    float gain_change_db;
    const std::array<std::pair<float, float>, 4>* pairs = nullptr;

    void scope(quillframe_bridge::engine::ScopeSink sink) { sink(scope_samples); }
    void meters(quillframe_bridge::engine::MeterSink sink) {
      for (std::uint32_t i = 0; i < 4; ++i) sink(i, level * (*pairs)[i].first, level * (*pairs)[i].second);
    }
    void values(quillframe_bridge::engine::ValueSink sink) { sink(0, level * gain_change_db); }
  };

  std::array<float, BLOCK> saw_{};
  std::array<float, BLOCK> left_{};
  std::array<float, BLOCK> right_{};
  std::size_t phase_ = 0;
  std::pair<quillframe_bridge::telemetry::TelemetryTap, quillframe_bridge::telemetry::TelemetryReader>
      telemetry_ = quillframe_bridge::telemetry::telemetry_with_frame(0);
};

}  // namespace qel7t_test
