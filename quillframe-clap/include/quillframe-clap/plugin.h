#pragma once
// What a product supplies to become a CLAP plug-in: its descriptor texts, its parameter
// table, its factory presets, the builder of its editor state, the raster source of its
// faceplate and its engine type.

#include <concepts>
#include <memory>
#include <span>
#include <string_view>

#include "quillframe-bridge/engine.h"
#include "quillframe-bridge/link.h"
#include "quillframe-core/raster.h"
#include "quillframe-model/param.h"
#include "quillframe-model/preset.h"
#include "quillframe-host-native/presets.h"
#include "quillframe/editor_state.h"
#include "quillframe/state_handle.h"
#include "quillframe/memory_store.h"

namespace quillframe_clap {

template <class P>
concept QuillframePlugin = requires(float sample_rate,
                                    std::unique_ptr<quillframe_bridge::link::EngineLink> link) {
  requires quillframe_bridge::engine::Engine<typename P::Engine>;
  { P::ID } -> std::convertible_to<const char*>;
  { P::NAME } -> std::convertible_to<const char*>;
  { P::VENDOR } -> std::convertible_to<const char*>;
  { P::VERSION } -> std::convertible_to<const char*>;
  // Null-terminated list of CLAP feature ids.
  { P::FEATURES } -> std::convertible_to<const char* const*>;
  { P::params() } -> std::same_as<std::span<const quillframe_model::param::ParamSpec>>;
  { P::factory_presets() } -> std::same_as<std::span<const quillframe_model::preset::FactoryPreset>>;
  { P::state(std::move(link)) } -> std::same_as<std::unique_ptr<quillframe::editor::EditorState>>;
  // The faceplate images for the editor view: a new source with an empty cache. Main
  // thread; allocates.
  { P::raster() } -> std::same_as<std::unique_ptr<quillframe_core::raster::RasterSource>>;
  // Built on the main thread at activate, then handed to the audio thread.
  { P::make_engine(sample_rate) } -> std::same_as<std::unique_ptr<typename P::Engine>>;
};

// The user preset store: the product's folder under HOME, none without a home folder.
template <QuillframePlugin P>
std::unique_ptr<quillframe::presets::PresetStore> preset_store() {
  auto dir = quillframe_host_native::presets::DirStore::default_for(P::VENDOR, P::NAME);
  if (!dir) return nullptr;
  return std::make_unique<quillframe_host_native::presets::DirStore>(std::move(*dir));
}

}  // namespace quillframe_clap
