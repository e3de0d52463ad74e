/*
 * Static members that the tests plug into the CLAP wrapper as its template argument. A test
 * assigns the parameter table first and creates the plugin afterwards, and the editor state is
 * built over that same table.
 */
#pragma once
// A product for the instance's tests: a parameter table the test chooses, a faceplate of
// 100 x 50 points without controls or images, and an engine that ignores every call.

#include <memory>
#include <span>
#include <vector>

#include "quiet_engine.h"
#include "quillframe-core/raster.h"
#include "quillframe-model/param.h"
#include "quillframe-model/preset.h"
#include "quillframe/editor_state.h"

namespace test_product {

struct Product {
  using Engine = quiet_engine::QuietEngine;
  using ParamSpec = quillframe_model::param::ParamSpec;
  static constexpr const char* ID = "test.product";
  static constexpr const char* NAME = "product";
  static constexpr const char* VENDOR = "Tests";
  static constexpr const char* VERSION = "1.0.0";
  // CLAP feature lists end at a null pointer, so the terminator must stay last.
  static constexpr const char* const FEATURES[] = {"instrument", nullptr};
  static inline std::vector<ParamSpec> table;
  // A view into `table`, not a copy: assigning a new table can leave earlier spans dangling.
  static std::span<const ParamSpec> params() { return table; }
  static std::span<const quillframe_model::preset::FactoryPreset> factory_presets() { return {}; }
  static std::unique_ptr<quillframe::editor::EditorState> state(
      std::unique_ptr<quillframe_bridge::link::EngineLink> link) {
    // Static, so it outlives this call. The 2:1 shape makes a width of 125 give a height of 62.5,
    // reported as 63.
    static constexpr quillframe_core::layout::Layout NO_CONTROLS{{}, {}, 100.0f, 50.0f};
    return std::make_unique<quillframe::editor::EditorState>(
        NO_CONTROLS, params(), std::vector<std::unique_ptr<quillframe_model::binding::Binding>>{},
        std::move(link));
  }
  static std::unique_ptr<quillframe_core::raster::RasterSource> raster() {
    static constexpr quillframe_core::layout::Image NO_IMAGE{};
    return std::make_unique<quillframe_core::raster::EmbeddedRaster>(
        NO_IMAGE, quillframe_core::raster::PAGE_FILL);
  }
  static std::unique_ptr<Engine> make_engine(float) { return std::make_unique<Engine>(); }
};

}  // namespace test_product
