#pragma once
// The editor view over the product faceplate with the live displays installed and a
// link whose telemetry a test fills as the engine would: scope samples, the four engine
// meter pairs, the gain change and the output peaks. Shared by the live displays' tests,
// their benchmark and their preview.

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

#include "qel7t/live.h"
#include "quillframe-bridge/engine.h"
#include "quillframe-bridge/telemetry.h"
#include "view_rig.h"

namespace live_rig {

using namespace view_rig;
namespace bridge = quillframe_bridge;

// What one audio block reports to the telemetry.
struct Block {
  std::vector<float> scope;
  std::array<std::pair<float, float>, 4> pairs{};
  float gain_change = 0.0f;  // dB, 0 or negative
  std::array<float, 2> output{};
};

// Reports one block to the tap as the engine does.
struct BlockEngine {
  const Block* block = nullptr;
  bool scope(bridge::engine::ScopeSink sink) {
    sink(block->scope);
    return true;
  }
  void meters(bridge::engine::MeterSink sink) {
    for (std::uint32_t i = 0; i < 4; ++i) sink(i, block->pairs[i].first, block->pairs[i].second);
  }
  void values(bridge::engine::ValueSink sink) { sink(0, block->gain_change); }
};

class LiveLink final : public bridge::link::EngineLink {
 public:
  void send(const EngineEvent&) override {}
  void poll_host(bridge::link::HostSink) override {}
  void load(std::span<const float>) override {}
  bridge::telemetry::TelemetryReader& telemetry() override { return telemetry_.second; }

  void write(const Block& block) {
    BlockEngine engine{&block};
    std::array<float, 2> left{block.output[0], 0.0f};
    std::array<float, 2> right{block.output[1], 0.0f};
    std::array<std::span<float>, 2> channels{std::span<float>(left), std::span<float>(right)};
    telemetry_.first.write_block(engine, channels);
  }

 private:
  std::pair<bridge::telemetry::TelemetryTap, bridge::telemetry::TelemetryReader> telemetry_ =
      bridge::telemetry::telemetry_with_frame(0);
};

// `n` samples of a saw of `period` samples rising from -amp to amp, starting at `phase`.
inline std::vector<float> saw(std::size_t n, float period, float amp, float phase = 0.0f) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float t = std::fmod(phase + static_cast<float>(i), period) / period;
    out[i] = amp * (2.0f * t - 1.0f);
  }
  return out;
}

inline float db_to_gain(float db) { return std::pow(10.0f, db / 20.0f); }

struct LiveRig {
  LiveLink* link = nullptr;
  std::unique_ptr<EditorState> state;
  std::unique_ptr<EditorView> view;
  Pixmap pixmap = Pixmap::create(1, 1).value();
  double time = 1000.0;

  explicit LiveRig(float scale = 1.0f) {
    auto owned = std::make_unique<LiveLink>();
    link = owned.get();
    state = std::make_unique<EditorState>(
        fp::LAYOUT, qel7t::PARAMS,
        fixture_bindings(first_of(Kind::Knob), first_of(Kind::Fader), ControlId{0xFFFF},
                         ControlId{0xFFFF}, 0),
        std::move(owned));
    qel7t::live::install(*state);
    view = std::make_unique<EditorView>(*state, Rig::fresh_raster());
    view->set_scale(scale);
    const auto size = view->compositor().frame_size();
    pixmap = Pixmap::create(size.width, size.height).value();
    render();
  }

  void show(std::uint16_t page) { state->show_page(0, page); }
  // One block into the telemetry, then a view tick 16 ms on.
  void feed(const Block& block) {
    link->write(block);
    tick();
  }
  void tick() {
    time += 16.0;
    view->tick(*state, time);
  }
  void render() { view->render(*state, pixmap.view()); }
  // The same view's whole frame, drawn now into a pixmap of its own.
  Pixmap full_redraw() {
    Pixmap out = Pixmap::create(pixmap.width(), pixmap.height()).value();
    view->compositor().damage_all();
    view->render(*state, out.view());
    return out;
  }
};

// A layer scope signal, every meter at its own level and `gr` dB of gain reduction.
inline Block block(float amp, float phase, float level_db, float gr) {
  Block b;
  b.scope = saw(4096, 97.0f, amp, phase);
  for (std::size_t i = 0; i < 4; ++i) {
    const float g = db_to_gain(level_db - 6.0f * static_cast<float>(i));
    b.pairs[i] = {g, g * 0.8f};
  }
  b.gain_change = -gr;
  b.output = {db_to_gain(level_db + 1.0f), db_to_gain(level_db - 2.0f)};
  return b;
}

}  // namespace live_rig
