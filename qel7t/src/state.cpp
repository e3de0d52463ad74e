#include "qel7t/state.h"

#include <vector>

#include "qel7t/controls/table.h"
#include "qel7t/faceplate.h"
#include "qel7t/layers.h"
#include "qel7t/live.h"
#include "qel7t/matrix.h"
#include "qel7t/params.h"
#include "qel7t/random.h"

namespace qel7t {

namespace {

constexpr quillframe_model::preset::AppVersion APP = {"qel-7t", "0.1.4"};

// The framework's colours with the product's blue as the accent.
constexpr quillframe::theme::Theme THEME = [] {
  quillframe::theme::Theme theme = quillframe::theme::DEFAULTS;
  theme[quillframe::theme::Role::Accent] = {0x1f, 0x9c, 0xff, 0x96};
  return theme;
}();

}  // namespace

std::unique_ptr<quillframe::editor::EditorState> state(
    std::unique_ptr<quillframe_bridge::link::EngineLink> link) {
  const layers::EditLayer edit_layer;
  auto editor = std::make_unique<quillframe::editor::EditorState>(
      faceplate::LAYOUT, PARAMS, controls::controls_for(edit_layer).into_array(), std::move(link));
  live::install(*editor);
  matrix::install(*editor);
  // A new sound on the layer being edited, which the tabs and Random buttons choose.
  editor->set_randomiser([edit_layer](quillframe::random::Rng& rng, std::span<const float> current,
                                      std::span<const float> defaults) {
    return random::random_sound(edit_layer.get(), rng, current, defaults);
  });
  // The randomiser draws its category first from the same generator, so the prediction
  // is the category the sound will have.
  editor->current.seed_category = [](const quillframe::random::Seed& seed) {
    return static_cast<std::uint64_t>(random::category_of_seed(seed));
  };
  layers::install(*editor, edit_layer);
  editor->theme = THEME;
  editor->current.app = APP;
  return editor;
}

}  // namespace qel7t
