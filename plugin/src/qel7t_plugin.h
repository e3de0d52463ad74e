#pragma once
// The product as a CLAP plug-in: its descriptor, tables, editor state and engine.

#include <memory>
#include <span>

#include "qel7t-engine/bridge.h"
#include "qel7t/faceplate.h"
#include "qel7t/factory_presets.h"
#include "qel7t/params.h"
#include "qel7t/state.h"
#include "quillframe-clap/plugin.h"

namespace qel7t_plugin {

struct Qel7tPlugin {
  using Engine = qel7t_engine::bridge::Qel7tEngine;

  static constexpr const char* ID = "labs.tarsen.qel7t";
  static constexpr const char* NAME = "qel-7t";
  static constexpr const char* VENDOR = "Tarsen Labs";
  static constexpr const char* VERSION = "0.1.4";
  static constexpr const char* const FEATURES[] = {"instrument", "synthesizer", "stereo", nullptr};

  static std::span<const quillframe_model::param::ParamSpec> params() { return qel7t::PARAMS; }
  static std::span<const quillframe_model::preset::FactoryPreset> factory_presets() {
    return qel7t::FACTORY_PRESETS;
  }
  static std::unique_ptr<quillframe::editor::EditorState> state(
      std::unique_ptr<quillframe_bridge::link::EngineLink> link) {
    return qel7t::state(std::move(link));
  }
  // The embedded faceplate over the page fill.
  static std::unique_ptr<quillframe_core::raster::RasterSource> raster() {
    return std::make_unique<quillframe_core::raster::EmbeddedRaster>(qel7t::faceplate::FACEPLATE,
                                                                     quillframe_core::raster::PAGE_FILL);
  }
  // Below this the phaser's, filter's and high-pass's limits cross and the engine stops.
  static constexpr double MIN_SAMPLE_RATE = 89.0;
  static std::unique_ptr<Engine> make_engine(float sample_rate) {
    return std::make_unique<Engine>(sample_rate);
  }
};

static_assert(quillframe_clap::QuillframePlugin<Qel7tPlugin>);

}  // namespace qel7t_plugin
